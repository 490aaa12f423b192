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
summary=()
# Runs one stage, keeps going when it fails, and remembers its result for the summary at the end
# (CI logs are often read from their tail).
stage() {
  local name=$1 dir=$2
  shift 2
  echo "== $name =="
  if "$@"; then
    summary+=("ok      $name")
  else
    status=1
    summary+=("FAILED  $name")
    if [[ -n $dir && -s $dir/Testing/Temporary/LastTestsFailed.log ]]; then
      while IFS= read -r line; do summary+=("          $line"); done \
        <"$dir/Testing/Temporary/LastTestsFailed.log"
    fi
  fi
}
release_build() { cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null &&
  cmake --build build-rel -j "$jobs" | tail -n 3; }

stage "Release build (warnings are errors at -O3 too)" "" release_build
stage "unit and browser tests" build \
  ctest --test-dir build -L 'unit|browser' -j "$jobs" --output-on-failure
stage "unit tests under AddressSanitizer and UndefinedBehaviorSanitizer" build-asan \
  env ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan -L unit -j "$jobs" --output-on-failure
stage "install, desktop metadata and Debian package" "" bash scripts/check-package.sh
stage "end-to-end tests" build ctest --test-dir build -L e2e --output-on-failure
stage "Windows build: unit, services and stand-in shell tests under wine" \
  "${TPN_WIN_BUILD:-build-win}" bash scripts/test-windows.sh

echo "== summary =="
printf '%s\n' "${summary[@]}"
exit "$status"
