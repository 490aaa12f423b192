#!/usr/bin/env python3
"""Start-up benchmark: our client against WebKitGTK's MiniBrowser on the same member-area page.

Both run in one private test world (see tests/e2e): the fake service answers
https://vip.tirtapasarnusa.id/login?app=1 with a small member-area page. Our client gets there
the way a signed-in member's does: its cookie store holds a `tpn_vip_sid` cookie (set by the
fake member host before the first round), so it leaves its login page for that address;
MiniBrowser is simply started with the address. Starts alternate: the order rotates by one each
round, so two programs go A B, B A, A B, ... (ABBA).

For each start it measures, from process start:
- request: until the fake service receives GET /login?app=1,
- mapped:  until the program's window is mapped,
- loaded:  until the page's load event (the page then fetches /bench/loaded);
then, half a second after the load, the summed PSS of the program and all its descendants (the
web and network processes) from /proc/<pid>/smaps_rollup, with their private (USS) and private
written memory. It prints medians, the ratios ours / MiniBrowser (of the medians, and of each
round), the PSS of each kind of process, and the load average at the start and end of the run.

    python3 bench/startup/run.py --client build/tpn-desktop [-n 10] [--json out.json]
        [--variant NAME=PATH ...]

Each --variant adds another build of the client to the same rounds (A/B in one session, same
page, same cookie store); its ratios are also against MiniBrowser. The order of the programs
rotates from round to round so no program always starts first or after the same one.

Needs root (namespaces, ports 80/443), Xvfb and openbox, like the end-to-end cases. Builds
nothing: pass an already built client.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from tpn_e2e import (MEMBER_HOST, MEMBER_LOGIN_PATH, World, html, namespace, process_alive,  # noqa: E402
                     process_name, process_tree, settings, wait_until)

PAGE = """<!doctype html><html lang="id"><head><meta charset="utf-8"><title>Area member</title>
<style>body{font:15px sans-serif;margin:0;background:#0b1220;color:#e2e8f0}
header{padding:16px 24px;background:#111a2e}table{margin:24px;border-collapse:collapse}
td,th{padding:6px 14px;border-bottom:1px solid #1f2a44}</style></head>
<body onload="fetch('/bench/loaded',{cache:'no-store'})"><header><b>TPN VIP</b> · Area member</header>
<table><tr><th>Kode</th><th>Harga</th><th>Perubahan</th></tr>%s</table></body></html>"""
ROWS = "".join(f"<tr><td>TPN{i:03d}</td><td>{1000 + i * 7}</td><td>{(i % 9) - 4}%</td></tr>" for i in range(120))


def rollup_kib(pids, fields=("Pss:",)):
    """Sums these smaps_rollup fields over the processes."""
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith(fields):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def pss_kib(pids):
    return rollup_kib(pids)


def uss_kib(pids):
    # Pages no other process maps (USS).
    return rollup_kib(pids, ("Private_Clean:", "Private_Dirty:"))


def dirty_kib(pids):
    # Written private pages: heap, JIT, buffers. PSS and USS of library pages move with the other
    # programs on the machine that map the same libraries (a page's PSS is split among them all,
    # and a clean page another process maps is no longer private); this does not.
    return rollup_kib(pids, ("Private_Dirty:",))


def mapped_window(w, pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=w.env,
                         capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else None


def round_order(names, i):
    """The order of round `i`: the programs rotate by one each round, so with two programs the
    starts go A B, B A, A B, ... (ABBA), and with more each takes each place in turn."""
    k = i % len(names)
    return names[k:] + names[:k]


def loadavg():
    return os.getloadavg()


def one_start(w, argv, name):
    mark = w.service.mark()
    t0 = time.monotonic()
    proc = w.start(argv, name=name)
    t_map = None
    deadline = t0 + 60
    while t_map is None and time.monotonic() < deadline:
        win = mapped_window(w, proc.pid)
        if win:
            t_map = time.monotonic() - t0
        else:
            time.sleep(0.005)
    if t_map is None:
        raise RuntimeError(f"{name}: no window within 60 s\n{proc.stderr()}")
    req = w.service.wait_for(host=MEMBER_HOST, path=MEMBER_LOGIN_PATH, method="GET", since=mark, timeout=60)
    loaded = w.service.wait_for(host=MEMBER_HOST, path="/bench/loaded", since=mark, timeout=60)
    time.sleep(0.5)
    tree = process_tree(proc.pid)
    pss = pss_kib(tree)
    uss = uss_kib(tree)
    dirty = dirty_kib(tree)
    # Per process, for the raw samples: which processes the PSS is made of.
    parts = [[process_name(p) or "?", pss_kib([p])] for p in tree]
    w.x.close(win)
    proc.wait(30)
    wait_until(lambda: not any(process_alive(p) for p in tree), 30,
               f"{name}'s processes to end")
    return {"request": req.at - t0, "mapped": t_map, "loaded": loaded.at - t0, "pss_kib": pss, "uss_kib": uss,
            "dirty_kib": dirty,
            "processes": parts}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--client", required=True)
    ap.add_argument("--minibrowser", default=settings.MINIBROWSER)
    ap.add_argument("-n", type=int, default=10, help="starts of each program (default 10)")
    ap.add_argument("--warmup", type=int, default=1, help="uncounted starts of each first")
    ap.add_argument("--json", help="also write the raw samples here")
    ap.add_argument("--variant", action="append", default=[], metavar="NAME=PATH",
                    help="another client build to measure in the same rounds (repeatable)")
    args = ap.parse_args()

    variants = {}
    for v in args.variant:
        name, sep, path = v.partition("=")
        if not sep or not name or not path or name in ("ours", "MiniBrowser", "ratio"):
            ap.error(f"--variant wants NAME=PATH with a new name: {v!r}")
        variants[name] = [os.path.abspath(path)]

    # A build written a moment ago has dirty page-cache pages until they are written back (up to
    # vm.dirty_expire_centisecs, 10 minutes here); mapped by the program they count as its private
    # written memory (1.3 MiB for the client's executable). Written back now, every build's
    # executable counts alike.
    os.sync()
    namespace.enter()
    settings.IDENTITY = namespace.prepare()
    settings.CLIENT = os.path.abspath(args.client)
    settings.MINIBROWSER = args.minibrowser
    settings.ARTIFACTS = os.path.join(os.path.dirname(settings.CLIENT), "tests", "artifacts", "bench")

    with World("bench_startup") as w:
        w.service.route(MEMBER_HOST, MEMBER_LOGIN_PATH, html(PAGE % ROWS))
        w.service.route(MEMBER_HOST, "/bench/loaded", html(""))
        w.service.route(MEMBER_HOST, "/bench/sign-in", html(
            "<h1>ok</h1>", headers=[("Set-Cookie", "tpn_vip_sid=bench; Path=/; Max-Age=86400; Secure; HttpOnly")]))
        w.store_cookies_via(f"https://{MEMBER_HOST}/bench/sign-in")
        programs = {
            "ours": [settings.CLIENT],
            "MiniBrowser": [settings.MINIBROWSER, f"https://{MEMBER_HOST}{MEMBER_LOGIN_PATH}"],
        }
        programs.update(variants)
        samples = {k: [] for k in programs}
        names = list(programs)
        load_start = loadavg()
        print(f"load average at start: {load_start[0]:.1f} {load_start[1]:.1f} {load_start[2]:.1f}",
              file=sys.stderr)
        for i in range(args.warmup + args.n):
            order = round_order(names, i)
            for name in order:
                s = one_start(w, programs[name], name)
                if i >= args.warmup:
                    samples[name].append(s)
            print(f"round {i + 1}/{args.warmup + args.n}" + (" (warm-up)" if i < args.warmup else "")
                  + ": " + ", ".join(order), file=sys.stderr)

        load_end = loadavg()

    measures = ("request", "mapped", "loaded", "pss_kib", "uss_kib", "dirty_kib")
    med = {k: {m: statistics.median(s[m] for s in v) for m in measures}
           for k, v in samples.items()}
    print(f"startup, {args.n} starts each (medians); load average (1, 5, 15 min) at start "
          f"{' '.join(f'{x:.1f}' for x in load_start)}, at end {' '.join(f'{x:.1f}' for x in load_end)}")
    wd = max(12, *(len(k) + 6 for k in med))
    print(f"{'':{wd}} {'request ms':>11} {'mapped ms':>10} {'loaded ms':>10} {'PSS MiB':>8} {'USS MiB':>8} "
          f"{'dirty MiB':>9}")
    for k, m in med.items():
        print(f"{k:{wd}} {m['request'] * 1000:11.0f} {m['mapped'] * 1000:10.0f} {m['loaded'] * 1000:10.0f} "
              f"{m['pss_kib'] / 1024:8.1f} {m['uss_kib'] / 1024:8.1f} {m['dirty_kib'] / 1024:9.1f}")
    b = med["MiniBrowser"]
    for k, o in med.items():
        if k == "MiniBrowser":
            continue
        label = "ratio" if k == "ours" else f"ratio {k}"
        print(f"{label:{wd}} {o['request'] / b['request']:11.2f} {o['mapped'] / b['mapped']:10.2f} "
              f"{o['loaded'] / b['loaded']:10.2f} {o['pss_kib'] / b['pss_kib']:8.2f} "
              f"{o['uss_kib'] / b['uss_kib']:8.2f} {o['dirty_kib'] / b['dirty_kib']:9.2f}")
    print("ratios per round (request, mapped, loaded)")
    for k in samples:
        if k == "MiniBrowser":
            continue
        rounds = zip(samples[k], samples["MiniBrowser"])
        print(f"  {k:{wd}} " + "; ".join(
            " ".join(f"{a[m] / b[m]:.2f}" for m in ("request", "mapped", "loaded")) for a, b in rounds))
    print("PSS MiB by process (medians)")
    for k, v in samples.items():
        kinds = sorted({n for s in v for n, _ in s["processes"]})
        parts = {n: (statistics.median(sum(kib for m, kib in s["processes"] if m == n) for s in v),
                     statistics.median(sum(1 for m, _ in s["processes"] if m == n) for s in v)) for n in kinds}
        print(f"  {k:{wd}} " + ", ".join(f"{n} x{c:g} {kib / 1024:.1f}" for n, (kib, c) in parts.items()))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"samples": samples, "medians": med}, f, indent=1)


if __name__ == "__main__":
    main()
