# ZeltoData's resources: the pre-built element sets that seed a new catalogue.
zelto_resources(ZeltoData)
zelto_resource_copy(ZeltoData tle/active.tle prebaked-active.tle)
zelto_resources_done(ZeltoData)
