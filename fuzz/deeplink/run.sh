#!/usr/bin/env bash
# Builds the deep-link fuzz target with clang and the sanitizers, seeds a small corpus and runs
# a fixed number of executions. Prints libFuzzer's last lines and any finding files.
#
#   fuzz/deeplink/run.sh [RUNS]      (default 1000000)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-1000000}"
build="$root/build-deeplink/fuzz"
work="$build/fuzz-deeplink-run"

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTPN_CLIENT=OFF -DTPN_FUZZ=ON \
    -DTPN_SANITIZE=ON >/dev/null
fi
ninja -C "$build" deeplink_fuzz >/dev/null

rm -rf "$work"
mkdir -p "$work/corpus" "$work/findings"
i=0
seed() { printf '%b%s' "$1" "$2" > "$work/corpus/seed-$i"; i=$((i + 1)); }
seed '\x00' '["tpn-app://auth?code=a%26b%3Dc%2Bd%23e"]'
seed '\x00' '["tpn-app://auth?code=one","tpn-app://auth/x?state=1&code=two"]'
seed '\x00' '["tpn-app:auth?code=x","https://vip.tirtapasarnusa.id/",5]'
seed '\x01' $'[Default Applications]\ntext/html=a.desktop\nx-scheme-handler/tpn-app = b.desktop\n'
seed '\x01' $'# c\n[Added Associations]\r\nx-scheme-handler/tpn-app=c.desktop;\r\n'
seed '\x02' '/opt/My App/$HOME/`x`/\\/%u/"q"/tpn'
seed '\x02' $'/opt/a\nb\tc/\xc3\xa9'

"$build/fuzz/deeplink/deeplink_fuzz" -runs="$runs" -max_len=4096 -artifact_prefix="$work/findings/" \
  "$work/corpus" 2>&1 | tail -n 3
ls "$work/findings"
