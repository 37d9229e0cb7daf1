# ZeltoViz's resources: shader sources (committed) plus files made from the assets.
zelto_resources(ZeltoViz)
# The Earth is sampled at up to about 2000 pixels around on screen; a 2048 x
# 1024 day image with mipmaps keeps it sharp at a quarter of the memory.
zelto_resource_convert(ZeltoViz earth_day.jpg zelto-earth-texture earth/earth_day_4096x2048.jpg 2048 1024)
zelto_resource_convert(ZeltoViz star_catalog.bin zelto-star-catalog stars/bsc5_stars.csv)
zelto_resources_done(ZeltoViz)
