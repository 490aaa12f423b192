#!/usr/bin/env bash
# Runs a cross-built Windows program under wine for ctest (its cross-compiling emulator),
# giving its standard output Linux line ends so that test discovery and the scripts that read
# it see the same lines as from the Linux build. The program's exit status is kept.
set -o pipefail
wine "$@" | sed -u 's/\r$//'
