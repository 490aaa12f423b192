#!/usr/bin/env python3
"""Long-session benchmark: 100 pages in a row, our client against WebKitGTK's MiniBrowser.

Both run in one private test world (see tests/e2e), on the fake service's member host. Our client
gets to the first page as a signed-in member's does (its cookie store holds a `tpn_vip_sid`
cookie, so it leaves its login page for https://vip.tirtapasarnusa.id/login?app=1); MiniBrowser
is started with that address. From there every page moves on by itself, as a member's click
would: even pages click a link, odd pages set `location.href` (the two ways a page's script
navigates). Each page has markup, six pictures, fetches a 1 MB JSON document and builds 300
table rows from it; only then does it navigate.

Time per page: from the page script's navigation (`Date.now()` just before the click or the
assignment, carried in the next page's address) to the next page's load event, read by that
page; split at the moment the fake service receives the next page's request (service clock).
The load event waits for the markup and the pictures, not for the JSON fetch that follows it.

Memory: after pages 10, 50 and 100 the page waits while the bench sums PSS, USS (private) and
dirty (private written) memory of the program's whole process tree (/proc/<pid>/smaps_rollup),
half a second after that page's rows were built. These pauses are not in the times.

Rounds are interleaved: the order rotates by one each round (ABBA for two programs; --variant
adds builds that rotate in), after --warmup uncounted rounds (1 by default). It prints medians
over the rounds of each round's median page time and of its mean (the engine's clocks count whole
milliseconds, so the mean resolves what the median rounds off), the ratios to MiniBrowser (and
each round's),
memory at 10/50/100 pages, the CPU seconds of the UI, web and network processes after the last
page, and the load average at the start and end of the run and of each session.

    python3 bench/pages/run.py --client build/tpn-desktop [-n 4] [--warmup 1] [--pages 100]
        [--frames 0] [--json out.json] [--variant NAME=PATH ...]

--frames K puts K frames of another origin (a widget's document) into every page.

Needs root (namespaces, ports 80/443), Xvfb and openbox, like the end-to-end cases.
"""

import argparse
import json
import os
import statistics
import struct
import subprocess
import sys
import threading
import time
import zlib
from urllib.parse import parse_qs, urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from tpn_e2e import (MEMBER_HOST, MEMBER_LOGIN_PATH, World, html, namespace, process_alive,  # noqa: E402
                     process_name, process_tree, settings, wait_until)
from tpn_e2e.service import Response  # noqa: E402

SAMPLE_AT = (10, 50, 100)
# Where --frames loads its iframes from: a host outside the service, as an embedded widget's.
FRAME_HOST = "cdn.example.net"
# The engine's marks of a page's navigation, in order (Navigation Timing, on the page's clock):
# origin (the navigation's start in the engine), the request's start, the response's end, the
# document parsed, the load event.
STEPS = ("origin", "reqstart", "respend", "interactive", "load")

PAGE = """<!doctype html><html lang="id"><head><meta charset="utf-8"><title>Area member %(n)d</title>
<style>body{font:15px sans-serif;margin:0;background:#0b1220;color:#e2e8f0}
header{padding:16px 24px;background:#111a2e}nav a{color:#7dd3fc;margin-right:12px}
.pics img{width:160px;height:90px;margin:8px}table{margin:24px;border-collapse:collapse}
td,th{padding:4px 12px;border-bottom:1px solid #1f2a44}</style></head>
<body><header><b>TPN VIP</b> · Area member · halaman %(n)d
<nav><a href="/p?n=1">Beranda</a><a href="/p?n=2">Diskusi</a><a href="/p?n=3">Portofolio</a></nav></header>
<section class="pics">%(pics)s</section>%(frames)s
<article><h2>Ringkasan pasar</h2>%(text)s</article>
<table id="rows"><thead><tr><th>Kode</th><th>Nama</th><th>Harga</th><th>Perubahan</th><th>Volume</th></tr></thead>
<tbody></tbody></table>
<script>
(function () {
  var n = %(n)d, last = %(last)d;
  // A member sees the client's what's-new panel once and acknowledges it; from then on the
  // client's panel script finds this and shows nothing.
  if (n === 0) { try { localStorage.setItem('tpnAppSeenVersion', %(seen)s); } catch (e) {} }
  var q = new URLSearchParams(location.search);
  var navAt = Number(q.get('t') || 0);
  var loadAt = 0;
  addEventListener('load', function () {
    loadAt = Date.now();
    fetch('/bench/data.json?n=' + n).then(function (r) { return r.json(); }).then(function (data) {
      var body = document.querySelector('#rows tbody');
      var frag = document.createDocumentFragment();
      for (var i = 0; i < 300; i++) {
        var d = data.rows[(i * 17 + n) %% data.rows.length];
        var tr = document.createElement('tr');
        [d.code, d.name, d.price.toFixed(2), d.change.toFixed(2) + '%%', d.volume].forEach(function (v) {
          var td = document.createElement('td');
          td.textContent = v;
          tr.appendChild(td);
        });
        frag.appendChild(tr);
      }
      body.appendChild(frag);
      // The engine's own timing of this page's navigation, on the page's clock.
      var e = performance.getEntriesByType('navigation')[0] || {};
      var o = performance.timeOrigin;
      var at = function (v) { return (o + (v || 0)).toFixed(1); };
      return fetch('/bench/loaded?n=' + n + '&nav=' + navAt + '&load=' + loadAt +
                   '&origin=' + o.toFixed(1) + '&reqstart=' + at(e.requestStart) +
                   '&respend=' + at(e.responseEnd) + '&interactive=' + at(e.domInteractive) +
                   '&rows=' + body.rows.length, {cache: 'no-store'});
    }).then(function () {
      if (n >= last) return;
      var next = '/p?n=' + (n + 1) + '&t=';
      if (n %% 2 === 0) {
        var a = document.createElement('a');
        a.textContent = 'berikutnya';
        document.body.appendChild(a);
        a.href = next + Date.now();
        a.click();
      } else {
        location.href = next + Date.now();
      }
    });
  });
})();
</script></body></html>"""

TEXT = "".join(
    f"<p>Paragraf {i}: IHSG ditutup menguat, sektor perbankan memimpin; volume transaksi "
    f"{1000 + i * 37} miliar, asing mencatat beli bersih di saham-saham berkapitalisasi besar.</p>"
    for i in range(40))


def png(width, height, seed):
    """A small RGB gradient picture, different for each seed."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(((x * 3 + seed * 40) % 256, (y * 5 + seed * 70) % 256, (x + y + seed * 20) % 256))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def data_json():
    """About 1 MB of quotes."""
    rows = [{"code": f"TPN{i:04d}", "name": f"Emiten Nusantara {i}", "price": 1000 + (i * 7.31) % 9000,
             "change": ((i * 13) % 200 - 100) / 25, "volume": (i * 7919) % 10_000_000,
             "note": "catatan analis " * 3} for i in range(6000)]
    return json.dumps({"rows": rows}).encode()


def rollup_kib(pids, fields):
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


def memory(pid):
    tree = process_tree(pid)
    return {"pss_kib": rollup_kib(tree, ("Pss:",)),
            "uss_kib": rollup_kib(tree, ("Private_Clean:", "Private_Dirty:")),
            "dirty_kib": rollup_kib(tree, ("Private_Dirty:",)),
            "processes": [[process_name(p) or "?", rollup_kib([p], ("Pss:",))] for p in tree]}


def client_version(path):
    """The version the client's what's-new panel is for ("TPN 1.3.0" -> "1.3.0")."""
    out = subprocess.run([path, "--version"], capture_output=True, text=True, timeout=30).stdout
    return out.split()[-1] if out.split() else ""


def loadavg():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


CPU_KINDS = ("ui", "web", "network", "other", "ended")


def cpu_seconds(root):
    """User + system CPU seconds of the program's process tree, by kind of process: the program's
    own (UI) process, its web processes, its network process, any other live descendant, and
    "ended": descendants that ended and were waited for (the UI process's children's time)."""
    tick = os.sysconf("SC_CLK_TCK")
    out = dict.fromkeys(CPU_KINDS, 0.0)
    for p in process_tree(root):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            own = (int(fields[11]) + int(fields[12])) / tick
            ended = (int(fields[13]) + int(fields[14])) / tick
        except (OSError, IndexError, ValueError):
            continue
        name = process_name(p) or ""
        if p == root:
            kind = "ui"
        elif name.startswith("WebKitWebProces"):
            kind = "web"
        elif name.startswith("WebKitNetworkPr"):
            kind = "network"
        else:
            kind = "other"
        out[kind] += own
        out["ended"] += ended
    return out


def round_order(names, i):
    """The order of round `i`: the programs rotate by one each round, so with two programs the
    sessions go A B, B A, A B, ... (ABBA), and with more each takes each place in turn."""
    k = i % len(names)
    return names[k:] + names[:k]


class Session:
    """What the service hears from the program being measured."""

    def __init__(self, pages):
        self.pages = pages
        self.pid = None
        self.reports = {}  # n -> (nav ms, load ms, rows) in the page's clock
        self.requests = {}  # n -> service time of the page's request, ms on the wall clock
        self.memory = {}
        self.cpu = {}
        self.done = threading.Event()
        self.lock = threading.Lock()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--client", required=True)
    ap.add_argument("--minibrowser", default=settings.MINIBROWSER)
    ap.add_argument("-n", type=int, default=4, help="sessions of each program (default 4)")
    ap.add_argument("--warmup", type=int, default=1,
                    help="uncounted rounds first (default 1; same pages as the others)")
    ap.add_argument("--pages", type=int, default=100)
    ap.add_argument("--frames", type=int, default=0,
                    help="iframes of another origin in each page (default 0), as a widget's")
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

    pics = "".join(f'<img src="/bench/img/{k}.png" alt="">' for k in range(6))
    frames = "".join(f'<iframe src="https://{FRAME_HOST}/bench/frame?k={k}" width="160" height="90"></iframe>'
                     for k in range(args.frames))
    images = {k: png(160, 90, k) for k in range(6)}
    data = data_json()
    wall_minus_mono = time.time() - time.monotonic()
    current = [None]
    sample_at = sorted({a for a in SAMPLE_AT if a < args.pages} | {args.pages})

    seen = json.dumps(client_version(settings.CLIENT))

    def page(n):
        return html(PAGE % {"n": n, "last": args.pages, "pics": pics, "frames": frames, "text": TEXT, "seen": seen})

    def on_page(req):
        n = int(parse_qs(urlsplit(req.path).query).get("n", ["0"])[0])
        s = current[0]
        if s is not None:
            with s.lock:
                s.requests.setdefault(n, (req.at + wall_minus_mono) * 1000)
        return page(n)

    def on_loaded(req):
        q = {k: v[0] for k, v in parse_qs(urlsplit(req.path).query).items()}
        n = int(q["n"])
        s = current[0]
        if s is not None:
            with s.lock:
                s.reports[n] = {k: float(v) for k, v in q.items()}
            if n in sample_at:
                time.sleep(0.5)
                s.memory[n] = memory(s.pid)
                s.cpu[n] = cpu_seconds(s.pid)
            if n >= s.pages:
                s.done.set()
        return html("")

    def first_page(req):
        return on_page(type(req)(req.scheme, req.method, req.host, "/p?n=0", req.headers, req.body, req.at))

    with World("bench_pages") as w:
        w.service.route(MEMBER_HOST, MEMBER_LOGIN_PATH, first_page)
        w.service.route(MEMBER_HOST, "/p", on_page)
        w.service.route(MEMBER_HOST, "/bench/loaded", on_loaded)
        w.service.route(FRAME_HOST, "/bench/frame", html("<p>widget</p>"))
        w.service.route(MEMBER_HOST, "/bench/data.json",
                        Response(body=data, content_type="application/json"))
        for k, img in images.items():
            w.service.route(MEMBER_HOST, f"/bench/img/{k}.png",
                            Response(body=img, content_type="image/png",
                                     headers=[("Cache-Control", "max-age=3600")]))
        w.service.route(MEMBER_HOST, "/bench/sign-in", html(
            "<h1>ok</h1>", headers=[("Set-Cookie", "tpn_vip_sid=bench; Path=/; Max-Age=86400; Secure; HttpOnly")]))
        w.store_cookies_via(f"https://{MEMBER_HOST}/bench/sign-in")
        programs = {
            "ours": [settings.CLIENT],
            "MiniBrowser": [settings.MINIBROWSER, f"https://{MEMBER_HOST}{MEMBER_LOGIN_PATH}"],
        }
        programs.update(variants)
        names = list(programs)
        results = {k: [] for k in programs}
        run_load = [loadavg()]
        print(f"load average at start: {run_load[0]:.1f}", file=sys.stderr)
        rounds = args.warmup + args.n
        for i in range(rounds):
            warmup = i < args.warmup
            for name in round_order(names, i):
                s = Session(args.pages)
                load_before = loadavg()
                t0 = time.monotonic()
                proc = w.start(programs[name], name=name)
                s.pid = proc.pid
                current[0] = s
                if not s.done.wait(60 + args.pages * 10):
                    raise RuntimeError(f"{name}: page {max(s.reports, default=-1)} was the last "
                                       f"to load\n{proc.stderr()}")
                took = time.monotonic() - t0
                current[0] = None
                tree = process_tree(proc.pid)
                win = w.x.wait_window(pid=proc.pid, timeout=10)
                w.x.close(win)
                proc.wait(30)
                wait_until(lambda: not any(process_alive(p) for p in tree), 30, f"{name}'s processes to end")
                per_page, to_request, request_to_load = [], [], []
                steps = {k: [] for k in STEPS}
                for n in range(2, args.pages + 1):
                    r = s.reports[n]
                    if r["rows"] != 300:
                        raise RuntimeError(f"{name}: page {n} built {r['rows']} rows")
                    per_page.append(r["load"] - r["nav"])
                    to_request.append(s.requests[n] - r["nav"])
                    request_to_load.append(r["load"] - s.requests[n])
                    marks = ["nav", *STEPS]
                    for a, b in zip(marks, marks[1:]):
                        if r[a] and r[b]:
                            steps[b].append(r[b] - r[a])
                cpu = s.cpu.get(args.pages) or dict.fromkeys(CPU_KINDS, 0.0)
                result = {
                    "page_ms": statistics.median(per_page), "page_mean_ms": statistics.mean(per_page),
                    "to_request_ms": statistics.median(to_request),
                    "request_to_load_ms": statistics.median(request_to_load),
                    "steps_ms": {k: statistics.median(v) if v else 0 for k, v in steps.items()},
                    "sum_page_ms": sum(per_page), "session_s": took,
                    "memory": {str(k): v for k, v in s.memory.items()},
                    "cpu_s": sum(cpu.values()), "cpu_by_kind_s": cpu,
                    "load": [load_before, loadavg()], "pages": per_page,
                    "reports": s.reports, "requests": s.requests}
                if not warmup:
                    results[name].append(result)
                r = result
                print(f"round {i + 1}/{rounds}{' (warm-up)' if warmup else ''} {name}: {r['page_ms']:.0f} ms "
                      f"a page (to request {r['to_request_ms']:.0f}, request to load "
                      f"{r['request_to_load_ms']:.0f}), CPU s UI {cpu['ui']:.1f} web {cpu['web']:.1f} "
                      f"network {cpu['network']:.1f}, load average {load_before:.1f}-{r['load'][1]:.1f}",
                      file=sys.stderr)
        run_load.append(loadavg())

    def med(name, f):
        return statistics.median(f(r) for r in results[name])

    loads = [x for v in results.values() for r in v for x in r["load"]]
    print(f"pages, {args.n} sessions of {args.pages} pages each after {args.warmup} warm-up round(s) "
          f"(medians over sessions of each session's median); load average {run_load[0]:.1f} at start, "
          f"{run_load[1]:.1f} at end, {min(loads):.1f}-{max(loads):.1f} over the sessions")
    wd = max(12, *(len(k) + 6 for k in results))
    print(f"{'':{wd}} {'page ms':>8} {'mean ms':>8} {'to req':>7} {'req>load':>8} {'CPU s':>6} "
          + " ".join(f"{'PSS@' + str(k):>7} {'USS@' + str(k):>7} {'dirty@' + str(k):>8}" for k in sample_at))
    rows = {}
    for k in results:
        m = {"page": med(k, lambda r: r["page_ms"]), "mean": med(k, lambda r: r["page_mean_ms"]),
             "req": med(k, lambda r: r["to_request_ms"]),
             "load": med(k, lambda r: r["request_to_load_ms"]), "cpu": med(k, lambda r: r["cpu_s"] or 0)}
        for at in sample_at:
            for f in ("pss_kib", "uss_kib", "dirty_kib"):
                m[f"{f}{at}"] = med(k, lambda r: r["memory"].get(str(at), {}).get(f, 0)) / 1024
        rows[k] = m
        print(f"{k:{wd}} {m['page']:8.0f} {m['mean']:8.1f} {m['req']:7.0f} {m['load']:8.0f} {m['cpu']:6.1f} "
              + " ".join(f"{m[f'pss_kib{at}']:7.1f} {m[f'uss_kib{at}']:7.1f} {m[f'dirty_kib{at}']:8.1f}"
                         for at in sample_at))
    b = rows["MiniBrowser"]
    for k, o in rows.items():
        if k == "MiniBrowser":
            continue
        label = "ratio" if k == "ours" else f"ratio {k}"
        print(f"{label:{wd}} {o['page'] / b['page']:8.2f} {o['mean'] / b['mean']:8.2f} {o['req'] / max(b['req'], 1e-9):7.2f} "
              f"{o['load'] / b['load']:8.2f} {o['cpu'] / max(b['cpu'], 1e-9):6.2f} "
              + " ".join(f"{o[f'pss_kib{at}'] / b[f'pss_kib{at}']:7.2f} {o[f'uss_kib{at}'] / b[f'uss_kib{at}']:7.2f} "
                         f"{o[f'dirty_kib{at}'] / b[f'dirty_kib{at}']:8.2f}" for at in sample_at))
        per_round = [a["page_ms"] / c["page_ms"] for a, c in zip(results[k], results["MiniBrowser"])]
        print(f"{'':{wd}} page ratio per round: " + ", ".join(f"{x:.2f}" for x in per_round))
        per_round = [a["page_mean_ms"] / c["page_mean_ms"] for a, c in zip(results[k], results["MiniBrowser"])]
        print(f"{'':{wd}} mean page ratio per round: " + ", ".join(f"{x:.2f}" for x in per_round))
    print("CPU s after the last page, by process (medians; ended: descendants that ended and were "
          "waited for)")
    print(f"{'':{wd}} " + " ".join(f"{k:>8}" for k in CPU_KINDS))
    for k in results:
        print(f"{k:{wd}} " + " ".join(f"{med(k, lambda r: r['cpu_by_kind_s'][c]):8.1f}" for c in CPU_KINDS))
    print("median ms between the engine's marks (each step from the one before; first from the script's "
          "navigation)")
    print(f"{'':{wd}} " + " ".join(f"{k:>11}" for k in STEPS))
    for k in results:
        print(f"{k:{wd}} " + " ".join(f"{med(k, lambda r: r['steps_ms'][st]):11.1f}" for st in STEPS))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"results": results, "medians": rows}, f, indent=1)


if __name__ == "__main__":
    main()
