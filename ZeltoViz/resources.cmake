# ZeltoViz's resources: shader sources (committed) plus files made from the assets.
zelto_resources(ZeltoViz)
zelto_resources_done(ZeltoViz)
