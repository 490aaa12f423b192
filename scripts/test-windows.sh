#!/usr/bin/env bash
# Cross-builds the client's portable code, its Windows services and every unit test for 64-bit
# Windows with mingw-w64, and runs them under wine (ctest's cross-compiling emulator) with a
# virtual display: the unit tests, the Windows services' tests and the end-to-end case of the
# client on a shell whose web view is a recording stand-in. Tests labelled "linux" (Linux desktop
# conventions, TLS against a local peer) are left out.
# Build folder: build-win (TPN_WIN_BUILD); libraries: build-win/sysroot (build-windows-libs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --windows
build=${TPN_WIN_BUILD:-build-win}
jobs=${TPN_JOBS:-4}
start=$(date +%s)
bash scripts/build-windows-libs.sh "$build/sysroot"
libs_done=$(date +%s)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DTPN_WIN_SYSROOT="$PWD/$build/sysroot" \
  >/dev/null
# Test discovery runs the test programs under wine while building: a prefix of the build's own.
export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export services_prefix=$PWD/$build/wineprefix-services build jobs
# A wine server ends a few seconds after its last program; a program that starts just then
# loses its connection ("recvmsg: Connection reset by peer"). Keep one server per prefix running
# until the tests are done. The prefix's own programs start with the first program and stay:
# start them with no output of ours, or they would hold open the pipe of whichever test started
# them.
start_prefix() { # <prefix>
  WINEPREFIX=$1 wineserver --kill >/dev/null 2>&1 || true
  WINEPREFIX=$1 wineserver --persistent >/dev/null 2>&1 </dev/null || true
  WINEPREFIX=$1 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
for prefix in "$WINEPREFIX" "$services_prefix"; do
  if [ ! -f "$prefix/system.reg" ]; then
    WINEPREFIX=$prefix wineboot --init >/dev/null 2>&1 || true
    WINEPREFIX=$prefix wineserver --wait || true
  fi
done
start_prefix "$WINEPREFIX"
cmake --build "$build" -j "$jobs"
built=$(date +%s)

# The tests run on a virtual display, and the prefixes' programs start again on it first: a
# prefix's desktop process started without a display (by wineboot, or for test discovery)
# stays for several seconds and refuses every window meanwhile, which failed the window tests
# of a run whose build had nothing to do.
run_tests() {
  local prefix
  for prefix in "$WINEPREFIX" "$services_prefix"; do start_prefix "$prefix"; done
  ctest --test-dir "$build" -L 'unit|e2e' -LE linux -j "$jobs" --output-on-failure
}
status=0
# (xvfb-run is a POSIX shell script, which drops exported bash functions: they go as text)
xvfb-run -a -s "-screen 0 2560x1600x24" bash -c "$(declare -f start_prefix run_tests); run_tests" ||
  status=1
done_at=$(date +%s)
for prefix in "$WINEPREFIX" "$services_prefix"; do
  WINEPREFIX=$prefix wineserver --kill >/dev/null 2>&1 || true
done
echo "windows: libraries $((libs_done - start)) s, build $((built - libs_done)) s, tests $((done_at - built)) s"
exit "$status"
