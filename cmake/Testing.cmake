# tpn_unit_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <more labels...>]
#               [ENVIRONMENT <VAR=value...>])
# A GoogleTest executable whose tests are registered with ctest under the label "unit" (and
# any more labels given: "linux" marks tests of Linux desktop conventions, left out on Windows).
# Cross-built tests are discovered and run through CMAKE_CROSSCOMPILING_EMULATOR.
include(GoogleTest)
function(tpn_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set(labels unit ${T_LABELS})
  set(props LABELS "${labels}" ENVIRONMENT "${T_ENVIRONMENT}")
  gtest_discover_tests(${name} PROPERTIES ${props} DISCOVERY_TIMEOUT 120
                       WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
endfunction()
