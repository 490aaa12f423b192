#!/usr/bin/env python3
"""Download benchmark: the client saving a large file from the fake service, against curl
fetching the same file in the same world; a figure to report, not a test.

One private test world (see tests/e2e). The hub page of the downloads case is shown; a click on
its octet-stream link starts each download (a navigation that becomes a download). For each size
and round, alternating:
- client: from the service receiving the request until the file in the download folder has its
  full size, and until the page shows the success toast; meanwhile the resident memory (VmRSS)
  of the client's own process and of its whole process tree (web and network processes) is
  sampled every 20 ms, and the peak over the idle level before the click is the extra memory;
- curl: `curl -o <file>` of the same URL into the same folder, its own time_total.
Files are removed between rounds. Prints medians per size: MB/s (1 MB = 10^6 bytes), the ratio
client / curl, and the extra memory, so that growth with the file size shows.

    python3 bench/downloads/run.py --client build/tpn-desktop [--sizes 50,200] [-n 3] [--json out.json]

Needs root (namespaces, ports 80/443), Xvfb and openbox, like the end-to-end cases.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "..", "tests", "e2e")
sys.path.insert(0, E2E)
sys.path.insert(0, os.path.join(E2E, "cases"))

from tpn_e2e import MEMBER_HOST, Response, World, namespace, settings, wait_until  # noqa: E402
import downloads as case  # noqa: E402

PATH = "/files/data"
URL = f"https://{MEMBER_HOST}{PATH}"


def process_tree(root):
    children = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if fields[0] not in ("Z", "X"):
                    children.setdefault(int(fields[1]), []).append(int(d))
            except OSError:
                pass
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def rss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


class Sampler:
    """Samples (own RSS, tree RSS) of `pid` every 20 ms until stopped."""

    def __init__(self, pid):
        self.pid, self.samples, self._stop = pid, [], threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop.is_set():
            self.samples.append((rss_kib([self.pid]), rss_kib(process_tree(self.pid))))
            time.sleep(0.02)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


def idle_rss(pid):
    samples = []
    for _ in range(25):
        samples.append((rss_kib([pid]), rss_kib(process_tree(pid))))
        time.sleep(0.02)
    return statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples)


def client_round(w, hub, win, pid, size, folder):
    path = os.path.join(folder, "data")
    base_own, base_tree = idle_rss(pid)
    with Sampler(pid) as sampler:
        mark = hub.click(win, "octet-slow")
        req = w.service.wait_for(host=MEMBER_HOST, path=PATH, since=mark, timeout=60)
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) == size, 300, "the file", interval=0.005)
        t_file = time.monotonic()
        hub.toast(mark, "Tersimpan: data")
        toast = [r for r in w.service.requests()[mark:] if r.path_only == "/report" and "ev=toast" in r.path][-1]
    peak_own = max(s[0] for s in sampler.samples)
    peak_tree = max(s[1] for s in sampler.samples)
    os.remove(path)
    return {"seconds_file": t_file - req.at, "seconds_toast": toast.at - req.at,
            "extra_own_kib": peak_own - base_own, "extra_tree_kib": peak_tree - base_tree}


def curl_round(w, size, folder):
    path = os.path.join(folder, "curl.bin")
    out = subprocess.run(["curl", "-sS", "-o", path, "-w", "%{time_total}", URL], env=w.env,
                         capture_output=True, text=True, check=True, timeout=300).stdout
    assert os.path.getsize(path) == size
    os.remove(path)
    return {"seconds": float(out)}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--client", required=True)
    ap.add_argument("--sizes", default="50,200", help="file sizes in MB (default 50,200)")
    ap.add_argument("-n", type=int, default=3, help="rounds per size (default 3)")
    ap.add_argument("--json", help="also write the raw samples here")
    args = ap.parse_args()

    namespace.enter()
    settings.IDENTITY = namespace.prepare()
    settings.CLIENT = os.path.abspath(args.client)
    settings.ARTIFACTS = os.path.join(os.path.dirname(settings.CLIENT), "tests", "artifacts", "bench")

    results = {}
    with World("bench_downloads") as w:
        hub = case.Hub(w)
        folder = w.download_dir
        client, win = w.launch()
        hub.open()
        time.sleep(1.0)
        for mb in (int(s) for s in args.sizes.split(",")):
            size = mb * 1_000_000
            w.service.route(MEMBER_HOST, PATH, Response(body=os.urandom(size), content_type="application/octet-stream"))
            rows = {"client": [], "curl": []}
            for i in range(args.n):
                order = ["client", "curl"] if i % 2 == 0 else ["curl", "client"]
                for who in order:
                    if who == "client":
                        rows["client"].append(client_round(w, hub, win, client.pid, size, folder))
                    else:
                        rows["curl"].append(curl_round(w, size, folder))
                    time.sleep(0.5)
            results[mb] = rows
            c_file = statistics.median(r["seconds_file"] for r in rows["client"])
            c_toast = statistics.median(r["seconds_toast"] for r in rows["client"])
            k = statistics.median(r["seconds"] for r in rows["curl"])
            own = statistics.median(r["extra_own_kib"] for r in rows["client"]) / 1024
            tree = statistics.median(r["extra_tree_kib"] for r in rows["client"]) / 1024
            print(f"{mb} MB: client {mb / c_file:.0f} MB/s to the full file ({mb / c_toast:.0f} MB/s to the toast), "
                  f"curl {mb / k:.0f} MB/s, ratio {k / c_file:.2f}x curl; extra RSS client process {own:.1f} MiB, "
                  f"whole client tree {tree:.1f} MiB", flush=True)
        if not client.running():
            raise RuntimeError("the client ended during the benchmark")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=2)


if __name__ == "__main__":
    main()
