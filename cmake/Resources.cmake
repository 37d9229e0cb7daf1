# Resource folders: bin/Resources/<Module>/ in the build tree, Resources/<Module>/
# in the installed bundle. Files made from the shared assets are produced here
# at build time and never committed.

# zelto_resources(MODULE) starts the module's resource target; files committed
# in the module's resources/ folder are copied as they are.
function(zelto_resources MODULE)
  set(_out "${ZELTO_RESOURCES_DIR}/${MODULE}")
  file(GLOB _committed CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/resources/*")
  set(_outputs "")
  foreach(src IN LISTS _committed)
    get_filename_component(_name "${src}" NAME)
    add_custom_command(OUTPUT "${_out}/${_name}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${_out}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${src}" "${_out}/${_name}"
      DEPENDS "${src}" VERBATIM)
    list(APPEND _outputs "${_out}/${_name}")
  endforeach()
  set_property(DIRECTORY PROPERTY ZELTO_RESOURCE_OUTPUTS ${_outputs})
endfunction()

# zelto_resource_copy(MODULE ASSET NAME): copies ASSET (relative to the assets
# folder) to the module's resources under NAME.
function(zelto_resource_copy MODULE ASSET NAME)
  set(_dst "${ZELTO_RESOURCES_DIR}/${MODULE}/${NAME}")
  set(_src "${ZELTO_ASSETS_DIR}/${ASSET}")
  add_custom_command(OUTPUT "${_dst}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ZELTO_RESOURCES_DIR}/${MODULE}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_src}" "${_dst}"
    DEPENDS "${_src}" VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY ZELTO_RESOURCE_OUTPUTS "${_dst}")
endfunction()

# zelto_resource_convert(MODULE NAME TOOL ASSET [ARGS...]): runs a converter
# target of tools/ as `TOOL <asset> <output> ARGS...`.
function(zelto_resource_convert MODULE NAME TOOL ASSET)
  set(_dst "${ZELTO_RESOURCES_DIR}/${MODULE}/${NAME}")
  set(_src "${ZELTO_ASSETS_DIR}/${ASSET}")
  add_custom_command(OUTPUT "${_dst}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ZELTO_RESOURCES_DIR}/${MODULE}"
    COMMAND ${TOOL} "${_src}" "${_dst}" ${ARGN}
    DEPENDS "${_src}" ${TOOL} VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY ZELTO_RESOURCE_OUTPUTS "${_dst}")
endfunction()

# zelto_resources_done(MODULE) adds the target <MODULE>Resources.
function(zelto_resources_done MODULE)
  get_property(_outputs DIRECTORY PROPERTY ZELTO_RESOURCE_OUTPUTS)
  add_custom_target(${MODULE}Resources ALL DEPENDS ${_outputs})
endfunction()
