#!/usr/bin/env bash
# Cross-builds the third-party libraries the client needs for 64-bit Windows (mingw-w64) from
# Debian's own source packages, as static libraries, into a sysroot:
#   libsodium, ICU, Brotli, libcurl (Schannel TLS), libzip (over Debian's mingw zlib), GoogleTest.
# Debian ships none of them built for mingw, so they are built here; nothing comes from outside
# Debian's archive. The result is keyed by a stamp of the source package versions, the compiler
# and this script, so a second run with the same stamp does nothing.
#
# Usage: build-windows-libs.sh <sysroot>   (e.g. build-win/sysroot; made a link into the cache)
# TPN_WIN_CACHE: folder that keeps finished sysroots by stamp (default /var/cache/tpn-win-sysroot
# when writable, else a folder beside the sysroot). TPN_JOBS: parallel jobs (default 4).
set -Eeuo pipefail

sysroot=${1:?usage: build-windows-libs.sh <sysroot>}
jobs=${TPN_JOBS:-4}
host=x86_64-w64-mingw32
mkdir -p "$(dirname "$sysroot")"
sysroot=$(cd "$(dirname "$sysroot")" && pwd)/$(basename "$sysroot")

if [ -n "${TPN_WIN_CACHE:-}" ]; then
  cache=$TPN_WIN_CACHE
elif mkdir -p /var/cache/tpn-win-sysroot 2>/dev/null && [ -w /var/cache/tpn-win-sysroot ]; then
  cache=/var/cache/tpn-win-sysroot
else
  cache=$(dirname "$sysroot")/sysroot-cache
fi
mkdir -p "$cache"

# The source version apt would fetch for a package, read from the .dsc name it prints.
src_version() {
  apt-get -qq --print-uris source "$1" 2>/dev/null | awk '{print $2}' | grep '\.dsc$' |
    sed -E "s/^$1_(.*)\.dsc$/\1/" | head -1
}
sources=(libsodium icu brotli curl libzip)
declare -A version
# Raise the recipe number whenever a library is built differently.
stamp_text="recipe 1"
for p in "${sources[@]}"; do
  version[$p]=$(src_version "$p")
  if [ -z "${version[$p]}" ]; then
    echo "build-windows-libs: no source package for $p (is deb-src enabled? run scripts/setup.sh --windows)" >&2
    exit 1
  fi
  stamp_text+=" $p=${version[$p]}"
done
stamp_text+=" googletest=$(dpkg-query -W -f='${Version}' googletest)"
stamp_text+=" zlib=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
stamp_text+=" gcc=$($host-g++-posix -dumpfullversion)"
stamp=$(printf '%s' "$stamp_text" | sha256sum | cut -c1-16)

link_sysroot() {
  rm -rf "$sysroot"
  ln -s "$cache/$stamp" "$sysroot"
}
if [ -f "$cache/$stamp/.stamp" ]; then
  link_sysroot
  echo "build-windows-libs: libraries up to date ($stamp)"
  exit 0
fi

exec 9>"$cache/.lock"
flock 9
if [ -f "$cache/$stamp/.stamp" ]; then # another run finished them while we waited
  link_sysroot
  exit 0
fi

# A run that stopped half-way goes on where it was: each finished step leaves a mark.
work=$cache/.work-$stamp
mkdir -p "$work"
trap 'echo "build-windows-libs: failed; logs are in $work" >&2' ERR
prefix=$work/root
src=$work/src
mkdir -p "$prefix" "$src"
echo "build-windows-libs: building ${sources[*]} googletest into $cache/$stamp"

cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH $prefix /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
cmake_lib() { # <source dir> <cmake options...>
  local dir=$1
  shift
  cmake -S "$dir" -B "$dir/_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include "$@" >"$dir/_configure.log"
  cmake --build "$dir/_build" -j "$jobs" >"$dir/_build.log"
  cmake --install "$dir/_build" >/dev/null
}
# Unpacks a source package (-> the folder). The candidate version first; when the archive
# cannot give it (a security upload missing on a mirror), the release's own version.
fetch() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  if [ -z "$(find "$src" -mindepth 1 -maxdepth 1 -type d -name "$1-*")" ]; then
    (cd "$src" && { apt-get -qq source "$1=${version[$1]}" >"$src/$1.fetch.log" 2>&1 ||
      apt-get -qq source "$1/$codename" >>"$src/$1.fetch.log" 2>&1; })
  fi
  find "$src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1
}
step() { echo "build-windows-libs: $* ($(date +%T))"; }
# done <name>: true when the step finished in an earlier run; finish <name> marks it.
done_before() { [ -f "$work/.done-$1" ]; }
finish() { touch "$work/.done-$1"; }

if ! done_before libsodium; then
  step libsodium
  dir=$(fetch libsodium)
  (cd "$dir" && { [ -x configure ] || autoreconf -fi >/dev/null 2>&1; } &&
    ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
      --disable-dependency-tracking >_configure.log &&
    make -j "$jobs" >_build.log 2>&1 && make install >/dev/null)
  finish libsodium
fi

if ! done_before brotli; then
  step brotli
  dir=$(fetch brotli)
  cmake_lib "$dir" -DBROTLI_DISABLE_TESTS=ON
  # The release builds both kinds; keep the static ones under the names pkg-config hands out.
  for l in common dec enc; do
    mv -f "$prefix/lib/libbrotli$l-static.a" "$prefix/lib/libbrotli$l.a"
    rm -f "$prefix/lib/libbrotli$l.dll.a" "$prefix/bin/libbrotli$l.dll"
  done
  finish brotli
fi

if ! done_before libzip; then
  step libzip
  dir=$(fetch libzip)
  cmake_lib "$dir" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF
  finish libzip
fi

if ! done_before curl; then
  step curl
  dir=$(fetch curl)
  cmake_lib "$dir" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON \
    -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_ZLIB=ON -DUSE_NGHTTP2=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBPSL=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON
  finish curl
fi

if ! done_before googletest; then
  step googletest
  rm -rf "$src/googletest"
  cp -r /usr/src/googletest "$src/googletest"
  cmake_lib "$src/googletest" -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
  finish googletest
fi

if ! done_before icu-host; then
  step icu for this machine
  dir=$(fetch icu)/source
  # ICU's data and tools come from a build for this machine, which the cross build uses.
  mkdir -p "$dir/_host"
  (cd "$dir/_host" && ../configure --disable-tests --disable-samples --disable-extras \
    --disable-layoutex --disable-icuio >_configure.log &&
    make -j "$jobs" >_build.log 2>&1)
  finish icu-host
fi
if ! done_before icu; then
  step icu
  dir=$(fetch icu)/source
  rm -rf "$dir/_cross"
  mkdir -p "$dir/_cross"
  (cd "$dir/_cross" && ../configure --host=$host --with-cross-build="$dir/_host" \
    --prefix="$prefix" --enable-static --disable-shared --disable-tests --disable-samples \
    --disable-extras --disable-layoutex --disable-icuio --disable-tools \
    --with-data-packaging=static CC=$host-gcc-posix CXX=$host-g++-posix >_configure.log &&
    make -j "$jobs" >_build.log 2>&1 && make install >/dev/null)
  # Static ICU for Windows carries an "s" prefix; give pkg-config's names.
  for l in "$prefix"/lib/libsicu*.a; do
    if [ -e "$l" ]; then mv -f "$l" "$prefix/lib/lib${l##*/libs}"; fi
  done
  # Without tools of its own the cross build installs only the data stub. The data library is
  # the release's prebuilt common data file under the entry-point symbol ICU looks for.
  dat=$(find "$dir/data/in" -name 'icudt*l.dat' | head -1)
  entry=$(basename "$dat" .dat)
  cat >"$dir/_cross/icudata.S" <<EOS
    .section .rdata,"dr"
    .balign 16
    .globl ${entry%l}_dat
${entry%l}_dat:
    .incbin "$dat"
EOS
  $host-as "$dir/_cross/icudata.S" -o "$dir/_cross/icudata.o"
  rm -f "$prefix/lib/libicudt.a"
  $host-ar rcs "$prefix/lib/libicudt.a" "$dir/_cross/icudata.o"
  finish icu
fi

# Consumers link these statically: no dllimport, and the private dependencies come along.
step pkg-config files
for pc in "$prefix"/lib/pkgconfig/*.pc; do
  name=$(basename "$pc" .pc)
  define=
  case "$name" in
    libsodium) define=-DSODIUM_STATIC ;;
    libzip) define=-DZIP_STATIC ;;
    icu-*) define=-DU_STATIC_IMPLEMENTATION ;;
    libcurl) define=-DCURL_STATICLIB ;;
  esac
  private=$(sed -n 's/^Libs.private: *//p' "$pc" | tr '\n' ' ')
  reqpriv=$(sed -n 's/^Requires.private: *//p' "$pc" | tr '\n' ' ')
  sed -i -E -e "s|$prefix|\${pcfiledir}/../..|g" -e '/^(Libs|Requires)\.private:/d' \
    -e "s|^Libs:(.*)$|Libs:\1 $private|" -e "s|^Cflags:(.*)$|Cflags:\1 $define|" "$pc"
  # -lpthread would resolve to winpthread's import library beside the static one that the
  # compiler's threads model links anyway.
  sed -i 's/-lpthread//g' "$pc"
  if [ -n "$reqpriv" ]; then
    if grep -q '^Requires:' "$pc"; then
      sed -i -E "s|^Requires:(.*)$|Requires:\1 $reqpriv|" "$pc"
    else
      echo "Requires: $reqpriv" >>"$pc"
    fi
  fi
done
# The mingw zlib has no pkg-config file of its own.
cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
Name: zlib
Description: zlib from the mingw-w64 toolchain
Version: 1.2
Libs: /usr/$host/lib/libz.a
Cflags:
EOF

printf '%s\n' "$stamp_text" >"$prefix/.stamp"
rm -rf "${cache:?}/$stamp"
mv "$prefix" "$cache/$stamp"
link_sysroot
rm -rf "$work"
step "done: $stamp"
