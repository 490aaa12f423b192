# libFuzzer targets (clang only; configure with -DTPN_FUZZ=ON, and -DTPN_SANITIZE=ON for the
# sanitizers; run them with fuzz/run.sh).
#
#   tpn_fuzz_target(<name> <source> LIBRARY <library under test> [LIBS <more libraries>...])
#
# Builds <name> from <source> with libFuzzer's main, links the library under test (which gets
# coverage instrumentation, in fuzz builds only) and the others, and gives it fuzz/check.h.
function(tpn_fuzz_target name source)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "LIBRARY" "LIBS")
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "fuzz targets need clang (CC=clang CXX=clang++); ${name} is not built")
    return()
  endif()
  get_target_property(instrumented ${arg_LIBRARY} TPN_FUZZ_INSTRUMENTED)
  if(NOT instrumented)
    target_compile_options(${arg_LIBRARY} PRIVATE -fsanitize=fuzzer-no-link)
    set_target_properties(${arg_LIBRARY} PROPERTIES TPN_FUZZ_INSTRUMENTED TRUE)
  endif()
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  tpn_headers(${name} PRIVATE fuzz)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARY} ${arg_LIBS})
endfunction()
