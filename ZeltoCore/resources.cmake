# ZeltoCore's resources: committed files in resources/ plus files made from the assets.
zelto_resources(ZeltoCore)
zelto_resource_copy(ZeltoCore naturalearth/ne_50m_admin_0_countries.geojson ne_50m_admin_0.geojson)
zelto_resource_copy(ZeltoCore satcat/satcat_code_tables_2017.json satcat-lookups.json)
zelto_resource_convert(ZeltoCore artemis2.json zelto-oem-trajectory
  trajectory/Artemis_II_OEM_2026_04_10_Post-ICPS-Sep-to-EI.asc)
zelto_resources_done(ZeltoCore)
