#!/usr/bin/env bash
# Builds one libFuzzer target with clang, AddressSanitizer and UndefinedBehaviorSanitizer, seeds
# its corpus, and runs a fixed number of executions. Any finding (crash, leak, timeout or
# out-of-memory file) or a non-zero exit of the fuzzer fails the run (exit 1) and prints the
# end of the fuzzer's log; otherwise it prints the executions done.
#
#   fuzz/run.sh TARGET [RUNS]     (default 1000000)
#   TARGET: url_fuzz, url_form_fuzz, deeplink_fuzz, selfupdate_manifest_fuzz,
#           selfupdate_signature_fuzz, selfupdate_semver_fuzz, webui_js_string_fuzz,
#           frame_announcement_fuzz, download_names_fuzz
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:?usage: fuzz/run.sh TARGET [RUNS]}"
runs="${2:-1000000}"
build="$root/build-fuzz"
work="$build/run-$target"

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTPN_CLIENT=OFF -DTPN_FUZZ=ON \
    -DTPN_SANITIZE=ON >/dev/null
fi
ninja -C "$build" "$target" >/dev/null
binary="$(find "$build/fuzz" -type f -name "$target" -perm -u+x | head -n 1)"

rm -rf "$work"
mkdir -p "$work/corpus" "$work/findings"
max_len=4096
case "$target" in
  url_fuzz)
    max_len=512
    python3 - "$root/../shared/testdata/wpt-url" "$root/bench/url/corpus.txt" "$work/corpus" <<'PY'
import json, os, sys
wpt, bench, out = sys.argv[1:4]
seeds = []
for name, wrap in (("urltestdata.json", None), ("toascii.json", "https://%s/x")):
    path = os.path.join(wpt, name)
    if not os.path.exists(path):
        continue
    for case in json.load(open(path, encoding="utf-8")):
        if isinstance(case, dict):
            if wrap:
                seeds.append(wrap % case["input"])
            else:
                seeds.append(case["input"] + ("\n" + case["base"] if case.get("base") else ""))
if os.path.exists(bench):
    with open(bench, encoding="utf-8") as f:
        seeds += [line.rstrip("\n") for i, line in enumerate(f) if i % 20 == 0]
for i, s in enumerate(seeds):
    with open(os.path.join(out, "seed-%05d" % i), "wb") as f:
        f.write(s.encode("utf-8", "surrogatepass"))
PY
    ;;
  deeplink_fuzz)
    i=0
    seed() { printf '%b%s' "$1" "$2" > "$work/corpus/seed-$i"; i=$((i + 1)); }
    seed '\x00' '["tpn-app://auth?code=a%26b%3Dc%2Bd%23e"]'
    seed '\x00' '["tpn-app://auth?code=one","tpn-app://auth/x?state=1&code=two"]'
    seed '\x00' '["tpn-app:auth?code=x","https://vip.tirtapasarnusa.id/",5]'
    seed '\x01' $'[Default Applications]\ntext/html=a.desktop\nx-scheme-handler/tpn-app = b.desktop\n'
    seed '\x01' $'# c\n[Added Associations]\r\nx-scheme-handler/tpn-app=c.desktop;\r\n'
    seed '\x02' '/opt/My App/$HOME/`x`/\\/%u/"q"/tpn'
    seed '\x02' $'/opt/a\nb\tc/\xc3\xa9'
    ;;
  url_form_fuzz)
    max_len=512
    i=0
    for s in 'code=a%26b%3Dc%2Bd%23e&state=x' 'a=1&&b=&=c&d' 'q=%E6%97%A5+%ZZ%2&x=%C3' \
      'redirect=https%3A%2F%2Fvip.tirtapasarnusa.id%2F%3Fa%3D1' ';a=b;c'; do
      printf '%s' "$s" > "$work/corpus/seed-$i"; i=$((i + 1))
    done
    ;;
  selfupdate_semver_fuzz)
    max_len=256
    i=0
    for s in $'1.3.0\n1.3.0-rc.1\nv1.3.0+build.5' $'1.0.0-alpha\n1.0.0-alpha.1\n1.0.0-alpha.beta' \
      $'1.0.0-beta.2\n1.0.0-beta.11\n1.0.0-rc.1+b.2' $'18446744073709551615.0.0\n01.2.3\n1.2'; do
      printf '%s' "$s" > "$work/corpus/seed-$i"; i=$((i + 1))
    done
    ;;
  frame_announcement_fuzz)
    max_len=1024
    i=0
    for s in '{"t":"go","url":"https://vip.tirtapasarnusa.id/a?b#c","top":true,"self":true}' \
      '{"t":"cancel","url":"https://x.example/","top":true,"self":false}' \
      '{"t":"go","url":"javascript:alert(1)","top":false,"self":true,"extra":[1,{}]}' \
      '{"t":"go","url":"\u00e9\ud83d\ude00","top":1,"self":null}' '[]' '"go"'; do
      printf '%s' "$s" > "$work/corpus/seed-$i"; i=$((i + 1))
    done
    ;;
  download_names_fuzz)
    max_len=640
    i=0
    seed() { printf '%b' "$1" > "$work/corpus/seed-$i"; i=$((i + 1)); }
    seed 'laporan Q1 (1).pdf\nhttps://vip.tirtapasarnusa.id/files/x.pdf'
    seed '\nhttps://vip.tirtapasarnusa.id/a/%2E%2E%2Fetc%E2%80%AE'
    seed '../../etc/passwd\n'
    seed 'invoice_\xe2\x80\xaefdp.exe\n'
    seed 'a.tar.gz\nblob:https://h/0b9e'
    seed 'chart (999999999).png\n'
    seed "$(printf '%0300d' 0).pdf\\n"
    ;;
esac

set +e
(cd "$work/findings" && "$binary" -runs="$runs" -seed=1 -max_len="$max_len" -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" >"$work/log.txt" 2>&1)
status=$?
set -e
execs="$(grep -E 'stat::number_of_executed_units' "$work/log.txt" | awk '{print $2}')"
findings="$(find "$work/findings" -maxdepth 1 -type f \
  \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)"
echo "$target: ${execs:-0} executions, $findings findings (exit $status)"
if [ "$findings" -ne 0 ] || [ "$status" -ne 0 ]; then
  ls "$work/findings"
  tail -40 "$work/log.txt"
  exit 1
fi
