#!/usr/bin/env bash
# Sets up what is missing, builds the client and runs it. Without a display, runs it under
# Xvfb for a few seconds and saves a screenshot instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tpn-desktop

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/tpn-desktop "$@"
fi

shot="$PWD/build/screenshot.png"
echo "No display: running TPN Desktop under Xvfb for a few seconds..."
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash -c '
  build/tpn-desktop & pid=$!
  sleep "${TPN_RUN_SECONDS:-8}"
  import -window root "$1"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' _ "$shot"
echo "Screenshot: $shot"
