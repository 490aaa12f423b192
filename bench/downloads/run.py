#!/usr/bin/env python3
"""Download benchmark: the client saving a large file from the fake service, against curl
fetching the same file in the same world; a figure to report, not a test.

One private test world (see tests/e2e). The hub page of the downloads case is shown; a click on
its octet-stream link starts each download (a navigation that becomes a download). For each size
and round, alternating:
- client: from the service receiving the request until the file in the download folder has its
  full size, and until the page shows the success toast; meanwhile the resident memory (VmRSS)
  of the client's own process and of its whole process tree (web and network processes) is
  sampled every 20 ms, and the peak over the idle level before the click is the extra memory.
  The web view saves its own response into a hidden partial file that takes the final name
  when whole, so the final name appearing with its full size is the end; the requests the
  service saw for the file are counted (must be 1), and the CPU seconds each process of the
  client's tree spent on it (from /proc, user + system);
- curl: `curl -o <file>` of the same URL into the same folder, its own time_total.
Files are removed between rounds; one small uncounted download comes first. Prints medians per size: MB/s (1 MB = 10^6 bytes), the ratio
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

from tpn_e2e import MEMBER_HOST, Response, World, namespace, process_tree, settings, wait_until  # noqa: E402
import downloads as case  # noqa: E402

PATH = "/files/data"
URL = f"https://{MEMBER_HOST}{PATH}"


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def by_process(root):
    """VmRSS in KiB of each process of the tree, keyed by its name."""
    out = {}
    for p in process_tree(root):
        out[comm(p)] = out.get(comm(p), 0) + rss_kib([p])
    return out


def cpu_seconds(root):
    """User + system CPU seconds of each process of the tree, keyed by its name."""
    tick = os.sysconf("SC_CLK_TCK")
    out = {}
    for p in process_tree(root):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        out[comm(p)] = out.get(comm(p), 0) + (int(fields[11]) + int(fields[12])) / tick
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
    """Samples the RSS of each process in the tree of `pid` every 20 ms until stopped."""

    def __init__(self, pid):
        self.pid, self.samples, self._stop = pid, [], threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop.is_set():
            self.samples.append(by_process(self.pid))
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
        samples.append(by_process(pid))
        time.sleep(0.02)
    return {k: statistics.median(s.get(k, 0) for s in samples) for k in samples[-1]}


def extra(base, samples):
    """Peak over the idle level, per process and for the whole tree (KiB)."""
    names = set(base) | {k for s in samples for k in s}
    out = {k: max(s.get(k, 0) for s in samples) - base.get(k, 0) for k in names}
    out["tree"] = max(sum(s.values()) for s in samples) - sum(base.values())
    return out


def client_round(w, hub, win, pid, size, folder):
    path = os.path.join(folder, "data")
    base = idle_rss(pid)
    cpu_before = cpu_seconds(pid)
    with Sampler(pid) as sampler:
        mark = hub.click(win, "octet-slow")
        req = w.service.wait_for(host=MEMBER_HOST, path=PATH, since=mark, timeout=60)
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) == size, 300, "the file", interval=0.005)
        t_file = time.monotonic()
        hub.toast(mark, "Tersimpan: data")
        toast = [r for r in w.service.requests()[mark:] if r.path_only == "/report" and "ev=toast" in r.path][-1]
    cpu_after = cpu_seconds(pid)
    cpu = {k: v - cpu_before.get(k, 0) for k, v in cpu_after.items()}
    os.remove(path)
    asked = [r for r in w.service.requests()[mark:] if r.path_only == PATH]
    return {"seconds_file": t_file - req.at, "seconds_toast": toast.at - req.at,
            "requests": len(asked), "cpu_seconds": cpu, "extra_kib": extra(base, sampler.samples)}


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
        # One uncounted download first: the web process sets up once what it needs for the
        # first download of its life (media plugin scan among it).
        w.service.route(MEMBER_HOST, PATH, Response(body=os.urandom(1_000_000), content_type="application/octet-stream"))
        client_round(w, hub, win, client.pid, 1_000_000, folder)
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
            requests = sorted({r["requests"] for r in rows["client"]})
            cpu = {name: statistics.median(r["cpu_seconds"].get(name, 0) for r in rows["client"])
                   for name in rows["client"][0]["cpu_seconds"]}
            mem = {name: statistics.median(r["extra_kib"].get(name, 0) for r in rows["client"]) / 1024
                   for name in rows["client"][0]["extra_kib"]}
            print(f"{mb} MB: client {mb / c_file:.1f} MB/s to the full file ({mb / c_toast:.1f} MB/s to the toast), "
                  f"curl {mb / k:.1f} MB/s, ratio {k / c_file:.2f}x curl; extra RSS (median of peaks, MiB): "
                  + ", ".join(f"{n} {v:.1f}" for n, v in sorted(mem.items()))
                  + "; CPU s per download (median): " + ", ".join(f"{n} {v:.2f}" for n, v in sorted(cpu.items()))
                  + f"; requests per download at the service: {requests}; load average "
                  + " ".join(f"{v:.1f}" for v in os.getloadavg()), flush=True)
        if not client.running():
            raise RuntimeError("the client ended during the benchmark")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=2)


if __name__ == "__main__":
    main()
