# tpn_unit_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <more labels...>]
#               [ENVIRONMENT <VAR=value>] [RESOURCE_LOCK <name>])
# A GoogleTest executable whose tests are registered with ctest under the label "unit" (and
# any more labels given: "linux" marks tests of Linux desktop conventions, left out on Windows).
# Cross-built tests are discovered and run through CMAKE_CROSSCOMPILING_EMULATOR.
include(GoogleTest)
function(tpn_unit_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # A test's own folder (its fixtures); every other folder comes with a library in LIBS.
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  tpn_headers(${name} PRIVATE ${folder})
  set(props LABELS unit)
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT ${T_ENVIRONMENT})
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} PROPERTIES ${props} DISCOVERY_TIMEOUT 120
                       WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  if(T_LABELS)
    # Discovery cannot carry a list-valued property, so more labels are set on the discovered
    # tests by a file that ctest reads after the discovered list.
    string(JOIN ";" labels unit ${T_LABELS})
    set(extra ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${extra} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${extra})
  endif()
endfunction()
