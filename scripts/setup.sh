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
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  test_pkgs+=(nodejs npm)
fi

want=("${build_pkgs[@]}" "${run_pkgs[@]}")
if [ "${1:-}" = "--test" ]; then want+=("${test_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
