# Module and platform library helpers.
#
# Dependencies run one way: the core stands alone; runtime, renderer and data
# layer see the core only; the host sees all four. Platform stand-ins know
# nothing of the modules. A link that breaks this stops the configure step,
# and since headers travel only with links, a wrong-way include fails to build.

set(ZELTO_ALLOWED_ZeltoCore "")
set(ZELTO_ALLOWED_ZeltoRuntime ZeltoCore)
set(ZELTO_ALLOWED_ZeltoViz ZeltoCore)
set(ZELTO_ALLOWED_ZeltoData ZeltoCore)
set(ZELTO_ALLOWED_ZeltoScreensaver ZeltoCore ZeltoRuntime ZeltoViz ZeltoData)
set(ZELTO_MODULES ZeltoCore ZeltoRuntime ZeltoViz ZeltoData ZeltoScreensaver)

# Adds the test program <target>Tests from tests/*.cpp, if there are any.
function(_zelto_add_tests TARGET)
  if(NOT ZELTO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT _tests)
    return()
  endif()
  add_executable(${TARGET}Tests ${_tests})
  target_link_libraries(${TARGET}Tests PRIVATE ${TARGET} ${T_LIBS} ZeltoTestSupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${TARGET}Tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  target_compile_definitions(${TARGET}Tests PRIVATE
    ZELTO_ASSETS_DIR="${ZELTO_ASSETS_DIR}"
    ZELTO_TEST_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
  # Parameterised cases carry readable names of their own: the parameter's
  # printed value stays out of the test's name (NO_PRETTY_VALUES).
  # A test with "ReadyMarker" in its name writes or removes the program's one
  # fixed ready marker (/tmp/zelto-screensaver-ready): ctest runs no two of
  # them at once. Every test is found by exactly one of the two discoveries.
  gtest_discover_tests(${TARGET}Tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "-*ReadyMarker*"
                       PROPERTIES TIMEOUT 600)
  gtest_discover_tests(${TARGET}Tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "*ReadyMarker*"
                       TEST_LIST ${TARGET}Tests_READY_MARKER_TESTS
                       PROPERTIES TIMEOUT 600 RESOURCE_LOCK zelto-ready-marker)
endfunction()

# zelto_module(NAME [MODULES m...] [PLATFORM p...] [LIBS l...] [TEST_LIBS t...])
function(zelto_module NAME)
  cmake_parse_arguments(M "" "" "MODULES;PLATFORM;LIBS;TEST_LIBS" ${ARGN})
  foreach(dep IN LISTS M_MODULES)
    if(NOT dep IN_LIST ZELTO_ALLOWED_${NAME})
      message(FATAL_ERROR "${NAME} may not depend on ${dep}")
    endif()
  endforeach()
  foreach(dep IN LISTS M_LIBS M_PLATFORM)
    if(dep IN_LIST ZELTO_MODULES)
      message(FATAL_ERROR "${NAME}: list module ${dep} under MODULES")
    endif()
  endforeach()
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(NOT _srcs)
    # A module that has no code yet still carries its links and resources.
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${NAME} INTERFACE ${M_MODULES} ${M_PLATFORM} ${M_LIBS})
  else()
    add_library(${NAME} STATIC ${_srcs})
    target_include_directories(${NAME} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                       PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${NAME} PUBLIC ${M_MODULES} ${M_PLATFORM} ${M_LIBS})
  endif()
  if(TARGET ${NAME}Resources)
    add_dependencies(${NAME} ${NAME}Resources)
  endif()
  _zelto_add_tests(${NAME} LIBS ${M_TEST_LIBS})
endfunction()

# zelto_platform(NAME [PLATFORM p...] [LIBS l...] [TEST_LIBS t...]) makes target Platform<NAME>.
function(zelto_platform NAME)
  cmake_parse_arguments(M "" "" "PLATFORM;LIBS;TEST_LIBS" ${ARGN})
  foreach(dep IN LISTS M_PLATFORM M_LIBS M_TEST_LIBS)
    if(dep IN_LIST ZELTO_MODULES OR dep STREQUAL "ZeltoTestSupportCore")
      message(FATAL_ERROR "Platform${NAME} may not depend on ${dep}")
    endif()
  endforeach()
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(NOT _srcs)
    add_library(Platform${NAME} INTERFACE)
    target_include_directories(Platform${NAME} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(Platform${NAME} INTERFACE ${M_PLATFORM} ${M_LIBS})
  else()
    add_library(Platform${NAME} STATIC ${_srcs})
    target_include_directories(Platform${NAME} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                               PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(Platform${NAME} PUBLIC ${M_PLATFORM} ${M_LIBS})
  endif()
  _zelto_add_tests(Platform${NAME} LIBS ${M_TEST_LIBS})
endfunction()
