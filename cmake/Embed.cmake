# Build-time embedding of files into the executable.
#
#   tpn_embed(OUTPUT <generated.cc> NAMESPACE <ns> [BROTLI]
#             ENTRIES <symbol> <file> [<symbol> <file> ...])
#
# Writes a C++ source that defines, for each entry, `std::span<const unsigned char> <symbol>()`
# in namespace <ns> holding the file's bytes; with BROTLI the bytes are the file compressed with
# Brotli at its highest quality (decompressed by the reader when asked).
set(TPN_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedGen.cmake)

function(tpn_embed)
  cmake_parse_arguments(E "BROTLI" "OUTPUT;NAMESPACE" "ENTRIES" ${ARGN})
  set(deps)
  set(i 0)
  list(LENGTH E_ENTRIES n)
  while(i LESS n)
    math(EXPR j "${i} + 1")
    list(GET E_ENTRIES ${j} f)
    list(APPEND deps ${f})
    math(EXPR i "${i} + 2")
  endwhile()
  string(REPLACE ";" "|" entries "${E_ENTRIES}")
  if(E_BROTLI)
    find_program(BROTLI_EXE brotli REQUIRED)
    set(mode compress)
  else()
    set(mode raw)
    set(BROTLI_EXE "")
  endif()
  add_custom_command(
    OUTPUT ${E_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUT=${E_OUTPUT} -DNS=${E_NAMESPACE} -DMODE=${mode}
            -DBROTLI=${BROTLI_EXE} "-DENTRIES=${entries}" -P ${TPN_EMBED_SCRIPT}
    DEPENDS ${deps} ${TPN_EMBED_SCRIPT}
    COMMENT "Embedding ${E_NAMESPACE} files"
    VERBATIM)
endfunction()
