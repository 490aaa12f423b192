#!/usr/bin/env python3
"""Update benchmark, in a private test world like the end-to-end cases (tests/e2e/cases/update.py,
whose helpers it uses), with the update kit's test clients:

- update: from the "Update sekarang" key press in the dialog until the new version's window is
  mapped, for the next version's executable served by the local fake service;
- idle memory of the check: the client process's PSS (from /proc/<pid>/smaps_rollup) 4 s after
  start, before its first check, and 4 s after that check (a manifest with no newer release),
  when the check task is back to waiting.

Prints the medians of -n rounds (default 5).

    python3 bench/update/run.py --kit build/tests/update-kit [-n 5]

Needs root (namespaces, ports 80/443), Xvfb and openbox. Builds nothing.
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e", "cases"))


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--kit", required=True)
    ap.add_argument("-n", type=int, default=5)
    args = ap.parse_args()
    os.environ["TPN_E2E_UPDATE_KIT"] = os.path.abspath(args.kit)

    from tpn_e2e import TITLE, World, namespace, settings, wait_until
    import update as cases

    namespace.enter()
    settings.IDENTITY = namespace.prepare()
    settings.CLIENT = cases.kit("tpn-desktop-test")
    settings.ARTIFACTS = os.path.join(os.path.abspath(args.kit), "bench")

    update_s, before_kib, after_kib = [], [], []
    with World("bench_update") as w:
        u = cases.UpdateWorld(w)
        for i in range(args.n):
            # An update to the next version.
            shutil.copy2(cases.kit("tpn-desktop-test"), u.exe)
            u.serve(cases.kit("tpn-desktop-next"))
            client, win = u.start()
            dialog = u.dialog(client)
            w.x.activate(dialog)
            wait_until(lambda: w.x.active_window() == dialog, 10, "the dialog to have the focus")
            t0 = time.monotonic()
            w.x.key("shift+Tab", "space")
            # The old window goes with the exec; the new one may get the same X id back.
            wait_until(lambda: win not in w.x.windows(pid=client.pid), 60, "the old window to go")
            new = wait_until(lambda: [x for x in w.x.windows(pid=client.pid) if w.x.title(x) == TITLE],
                             60, "the new version's window")
            update_s.append(time.monotonic() - t0)
            w.close_and_wait(client, new[0])

            # The check's idle cost: no newer release, so no dialog.
            shutil.copy2(cases.kit("tpn-desktop-test"), u.exe)
            u.serve(cases.kit("tpn-desktop-next"), version="1.0.0", signature="x")
            mark = w.service.mark()
            client, win = u.start()
            wait_until(lambda: time.monotonic() - u.started >= 4.0, 10, "4 s")
            before_kib.append(pss_kib(client.pid))
            check = w.service.wait_for(host=cases.DOMAIN, path=cases.MANIFEST, since=mark, timeout=30)
            wait_until(lambda: time.monotonic() - check.at >= 4.0, 10, "4 s after the check")
            after_kib.append(pss_kib(client.pid))
            w.close_and_wait(client, win)
            print(f"round {i + 1}/{args.n}: update {update_s[-1]:.2f} s, PSS {before_kib[-1]} -> {after_kib[-1]} KiB",
                  file=sys.stderr)

    diffs = [a - b for a, b in zip(after_kib, before_kib)]
    print(f"update, {args.n} rounds (medians)")
    print(f"  'Update sekarang' to the new window mapped: {statistics.median(update_s) * 1000:.0f} ms")
    print(f"  client PSS before the first check: {statistics.median(before_kib) / 1024:.1f} MiB, "
          f"after: {statistics.median(after_kib) / 1024:.1f} MiB, difference {statistics.median(diffs) / 1024:.2f} MiB")
    print(json.dumps({"update_s": update_s, "pss_before_kib": before_kib, "pss_after_kib": after_kib}))


if __name__ == "__main__":
    main()
