#!/usr/bin/env bash
# Builds the URL fuzz target with clang, AddressSanitizer and UndefinedBehaviorSanitizer, seeds
# a corpus with the shared conformance inputs and the benchmark corpus, and runs a fixed number
# of executions. Prints the executions done and the findings (crash, leak or timeout files).
#
#   fuzz/url/run.sh [RUNS]      (default 2000000)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-2000000}"
build="$root/build-url-fuzz"
work="$build/fuzz-url-run"

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTPN_CLIENT=OFF -DTPN_FUZZ=ON \
    -DTPN_SANITIZE=ON >/dev/null
fi
ninja -C "$build" url_fuzz >/dev/null

rm -rf "$work"
mkdir -p "$work/corpus" "$work/findings"
python3 - "$root/../shared/testdata/wpt-url" "$root/bench/url/corpus.txt" "$work/corpus" <<'PY'
import json, os, sys
wpt, bench, out = sys.argv[1:4]
seeds = []
for case in json.load(open(os.path.join(wpt, "urltestdata.json"), encoding="utf-8")):
    if isinstance(case, dict):
        seeds.append(case["input"] + ("\n" + case["base"] if case.get("base") else ""))
for case in json.load(open(os.path.join(wpt, "toascii.json"), encoding="utf-8")):
    if isinstance(case, dict):
        seeds.append("https://" + case["input"] + "/x")
if os.path.exists(bench):
    with open(bench, encoding="utf-8") as f:
        seeds += [line.rstrip("\n") for i, line in enumerate(f) if i % 20 == 0]
for i, s in enumerate(seeds):
    with open(os.path.join(out, "seed-%05d" % i), "wb") as f:
        f.write(s.encode("utf-8", "surrogatepass"))
PY

cd "$work/findings"
set +e
"$build/fuzz/url/url_fuzz" -runs="$runs" -seed=1 -max_len=512 -timeout=10 \
  -print_final_stats=1 "$work/corpus" >"$work/log.txt" 2>&1
status=$?
set -e
done_line="$(grep -E '^Done [0-9]+ runs' "$work/log.txt" || true)"
execs="$(grep -E 'stat::number_of_executed_units' "$work/log.txt" | awk '{print $2}')"
findings="$(find "$work/findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)"
echo "url_fuzz: ${execs:-0} executions, $findings findings (exit $status)"
[ -n "$done_line" ] && echo "$done_line"
if [ "$findings" -ne 0 ] || [ "$status" -ne 0 ]; then
  tail -40 "$work/log.txt"
  exit 1
fi
