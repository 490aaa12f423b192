#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: packages already present are skipped by apt.
set -euo pipefail

build_pkgs=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libasio-dev nlohmann-json3-dev
  libsodium-dev libcurl4-openssl-dev libbrotli-dev brotli libicu-dev libzip-dev librsvg2-bin
)
run_pkgs=(xvfb xauth imagemagick dbus dbus-x11 dbus-user-session)
test_pkgs=(
  openbox xdotool x11-utils openssl python3 desktop-file-utils minisign
  chromium util-linux procps curl libglib2.0-bin iproute2 python3-gi gir1.2-glib-2.0
  appstream lintian dpkg-dev fakeroot python3-dbus
)
# Cross-building for 64-bit Windows and running the result under wine (scripts/test-windows.sh);
# the libraries without mingw packages are built from Debian's own source packages.
windows_pkgs=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev wine wine64 autoconf automake libtool dpkg-dev icoutils
)
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  test_pkgs+=(nodejs npm)
fi

want=("${build_pkgs[@]}" "${run_pkgs[@]}")
windows=0
for arg in "$@"; do
  case "$arg" in
    --test) want+=("${test_pkgs[@]}") ;;
    --windows) want+=("${windows_pkgs[@]}") windows=1 ;;
    *) echo "setup.sh: unknown option $arg" >&2 && exit 2 ;;
  esac
done

# Source packages (apt-get source) need deb-src lines; add them beside the binary ones.
if [ "$windows" = 1 ] && ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      >/etc/apt/sources.list.d/tpn-deb-src.sources
  fi
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/tpn-deb-src.list
  fi
  apt-get update -qq
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
fi
