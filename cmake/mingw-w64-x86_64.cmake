# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads) and running the
# results under wine. The third-party libraries come from the sysroot that
# scripts/build-windows-libs.sh makes; pass it as -DTPN_WIN_SYSROOT=<folder>.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

if(NOT TPN_WIN_SYSROOT)
  set(TPN_WIN_SYSROOT ${CMAKE_BINARY_DIR}/sysroot)
endif()
set(TPN_WIN_SYSROOT ${TPN_WIN_SYSROOT} CACHE PATH "Sysroot with the cross-built libraries")
# Try-compile projects see the variable too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TPN_WIN_SYSROOT)

# The header-only libraries (Asio, nlohmann-json) are the build machine's own packages, seen
# through a folder of links so that /usr/include itself never joins the search path.
set(_headers ${TPN_WIN_SYSROOT}-headers)
if(NOT EXISTS ${_headers}/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake)
  file(MAKE_DIRECTORY ${_headers}/include ${_headers}/share/cmake)
  foreach(h asio.hpp asio nlohmann)
    file(CREATE_LINK /usr/include/${h} ${_headers}/include/${h} SYMBOLIC)
  endforeach()
  file(COPY /usr/share/cmake/nlohmann_json DESTINATION ${_headers}/share/cmake)
endif()
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${_headers}/include)

set(CMAKE_FIND_ROOT_PATH ${TPN_WIN_SYSROOT} ${_headers} /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only the sysroot's files; they locate themselves through ${pcfiledir}.
set(ENV{PKG_CONFIG_LIBDIR} ${TPN_WIN_SYSROOT}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Everything linked statically: the programs run under wine without a DLL search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# GCC 12 reports false -Wrestrict overlaps inside std::string when it inlines deeply.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

# ctest runs the test programs (and test discovery) through wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
