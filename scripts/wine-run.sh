#!/usr/bin/env bash
# Runs a cross-built Windows program under wine for ctest (its cross-compiling emulator),
# giving its standard output Linux line ends so that test discovery and the scripts that read
# it see the same lines as from the Linux build. The program's exit status is kept.
#
# A GoogleTest program writes its banner to standard output before anything else, so a test run
# (ctest passes --gtest_filter, discovery --gtest_list_tests) that failed without writing a byte
# never started: wine lost its server connection or could not map the program while the machine
# was busy (seen once in a few thousand runs). Such a start is tried again, at most twice; a
# program that ran and failed is never run again, and other programs run once.
set -o pipefail
gtest=0
for arg in "$@"; do [[ $arg == --gtest_* ]] && gtest=1; done
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2 3; do
  wine "$@" >"$out"
  status=$?
  if [[ $status -eq 0 || -s $out || $gtest -eq 0 || $attempt -eq 3 ]]; then
    break
  fi
  echo "wine-run: $1 ended with status $status before writing anything; starting it again" >&2
  sleep 1
done
sed 's/\r$//' "$out"
exit "$status"
