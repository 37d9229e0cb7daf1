# ZeltoCore's resources: committed files in resources/ plus files made from the assets.
zelto_resources(ZeltoCore)
zelto_resources_done(ZeltoCore)
