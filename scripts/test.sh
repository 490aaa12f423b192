#!/usr/bin/env bash
# Sets up what is missing, builds everything (also as the Release build packagers make) and runs
# every test: unit tests (also under AddressSanitizer and UndefinedBehaviorSanitizer), browser
# tests and end-to-end tests; then the Windows cross-build and its tests under wine
# (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --test
npm ci --no-audit --no-fund --loglevel=error

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTPN_SANITIZE=ON -DTPN_CLIENT=OFF >/dev/null
cmake --build build-asan -j "$jobs"

status=0
echo "== Release build (warnings are errors at -O3 too) =="
cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-rel -j "$jobs" | tail -n 3 || status=1
echo "== unit and browser tests =="
ctest --test-dir build -L 'unit|browser' -j "$jobs" --output-on-failure || status=1
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan -L unit -j "$jobs" --output-on-failure || status=1
echo "== install, desktop metadata and Debian package =="
bash scripts/check-package.sh || status=1
echo "== end-to-end tests =="
ctest --test-dir build -L e2e --output-on-failure || status=1
echo "== Windows build: unit, services and stand-in shell tests under wine =="
bash scripts/test-windows.sh || status=1
exit "$status"
