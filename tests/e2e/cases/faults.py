"""Faults members meet: the web process dies, a link arrives from a session without a display,
the session ends with the window open, the settings file is a link into managed dotfiles."""

import os
import signal
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from navigation import Site, click, page  # noqa: E402
from tpn_e2e import TITLE, World, process_name, process_tree, wait_until  # noqa: E402


def web_processes(client):
    """The client's web processes ("comm" is cut to 15 characters)."""
    return [p for p in process_tree(client.popen.pid)
            if (process_name(p) or "").startswith("WebKitWebProc")]


class Faults(unittest.TestCase):
    def test_killed_web_process_is_replaced_and_the_page_takes_clicks_again(self):
        with World("web_process_killed") as w:
            site = Site(w)
            client, win = w.launch()
            hub = site.open_hub(page("hub", [("ping", "div", {})]))
            # Twice: a crash right after a recovery is recovered from too.
            for round in (1, 2):
                with self.subTest(round=round):
                    dying = wait_until(lambda: web_processes(client), 20, "the client's web process")
                    mark = w.service.mark()
                    for pid in dying:
                        os.kill(pid, signal.SIGKILL)
                    load = site.wait_report(mark, name="hub", ev="load")
                    self.assertNotEqual(load["doc"], hub["doc"], "the page was not loaded again")
                    self.assertTrue(set(web_processes(client)).isdisjoint(dying))
                    site.wait_report(mark, name="hub", ev="mark", doc=load["doc"])
                    click(w, win, 0)
                    site.wait_report(mark, ev="click", k="ping", doc=load["doc"])
                    hub = load
            self.assertTrue(client.running())
            self.assertEqual(w.close_and_wait(client, win), 0)

    def test_second_start_without_a_display_hands_over_its_link(self):
        with World("second_start_no_display") as w:
            site = Site(w)
            client, win = w.launch()
            mark = w.service.mark()
            env = {k: v for k, v in w.env.items() if k != "DISPLAY"}
            second = w.start_client("tpn-app://auth?code=e2e", env=env)
            self.assertEqual(second.wait(20), 0, second.stderr())
            # The first instance acted on the link: its window went to the service.
            site.wait_report(mark, name="hub", ev="load")
            self.assertEqual(w.x.windows(TITLE, visible=False), [win])
            self.assertEqual(w.close_and_wait(client, win), 0)

    def test_session_end_saves_the_geometry_and_clears_stale_temporaries(self):
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=signum.name), World(f"geometry_{signum.name}") as w:
                os.makedirs(w.config_dir, exist_ok=True)
                stale = os.path.join(w.config_dir, "..window-state.json.Ab12Cd")
                with open(stale, "w") as f:
                    f.write("{")
                old = time.time() - 3600
                os.utime(stale, (old, old))
                client, win = w.launch()
                # The session ends right after the member resized the window, while the client
                # is held still (as a busy machine may hold it): it wakes with the resizes unread
                # and the signal pending at once.
                os.kill(client.popen.pid, signal.SIGSTOP)
                w.x.resize(win, 1200, 740)
                w.x.resize(win, 1100, 690)
                wait_until(lambda: (w.x.geometry(win).width, w.x.geometry(win).height) == (1100, 690), 20,
                           "the window to be resized")
                os.kill(client.popen.pid, signum)
                os.kill(client.popen.pid, signal.SIGCONT)
                self.assertEqual(client.wait(20), 0, client.stderr())
                saved = w.read_geometry()["main"]
                self.assertEqual((saved["width"], saved["height"], saved["visible"]), (1100, 690, True))
                self.assertEqual(sorted(f for f in os.listdir(w.config_dir) if f.startswith(".")),
                                 [".window-state.json"])

    def test_symlinked_mimeapps_list_stays_a_link_with_its_mode(self):
        with World("mimeapps_link") as w:
            config = w.env["XDG_CONFIG_HOME"]
            dotfiles = os.path.join(w.root, "dotfiles")
            os.makedirs(dotfiles)
            target = os.path.join(dotfiles, "mimeapps.list")
            link = os.path.join(config, "mimeapps.list")
            os.rename(link, target)
            os.chmod(target, 0o600)
            relative = os.path.relpath(target, config)
            os.symlink(relative, link)
            with open(target) as f:
                before = f.read()

            client, win = w.launch()
            wait_until(lambda: "x-scheme-handler/tpn-app=" in open(target).read(), 15,
                       "the client to register its scheme in the linked file")
            self.assertTrue(os.path.islink(link))
            self.assertEqual(os.readlink(link), relative)
            self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
            after = open(target).read()
            # What was there stays: the system browser's associations.
            for line in before.splitlines():
                if line.startswith("x-scheme-handler/https"):
                    self.assertIn(line.split(";")[0], after)
            self.assertEqual([f for f in os.listdir(config) if f.startswith(".mimeapps")], [])
            self.assertEqual(w.close_and_wait(client, win), 0)


if __name__ == "__main__":
    unittest.main()
