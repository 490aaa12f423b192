"""Bad network days: the service cannot be reached, the network comes back, the web process
keeps ending. The client shows its own error page ("Coba lagi", the way to the login page) and
never a dead window or the engine's own error text.

Only loopback carries traffic here: "no route" is a routing rule inside the case's network
namespace that makes 127.0.0.1 unreachable (the system's network monitor does not see rules),
and "the network goes and comes back" also takes the namespace's default route and the address
of its unconnected device away and puts them back, which the monitor reports. A name outside the
hosts file is looked up at a name server on loopback only."""

import contextlib
import dataclasses
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from faults import web_processes  # noqa: E402
from tpn_e2e import MEMBER_HOST, World, holds_for, wait_until  # noqa: E402
from tpn_e2e.pages import Site, click, click_reported, hub_items, page  # noqa: E402

NEXT = f"https://{MEMBER_HOST}/next"
BLUE = "#2563eb"       # the error page's "Coba lagi" (both themes)
ALERT = "#1e1925"      # its alert box on the dark panel
WHITE = "#ffffff"      # the login page's Google button


def ip(*args):
    subprocess.run(["ip", *args], check=True, capture_output=True, timeout=20)


@contextlib.contextmanager
def no_route(service):
    """127.0.0.1 unreachable: connecting to the service fails at once. The service's open
    connections end first (their packets would otherwise only stall, and a request on a kept-alive
    connection would wait instead of failing); the client sees them end before the rule is in."""
    service.drop_connections()
    ip("rule", "add", "pref", "5", "to", "127.0.0.1", "unreachable")
    ip("rule", "del", "pref", "0", "table", "local")
    ip("rule", "add", "pref", "10", "table", "local")
    try:
        yield
    finally:
        ip("rule", "add", "pref", "0", "table", "local")
        ip("rule", "del", "pref", "10", "table", "local")
        ip("rule", "del", "pref", "5")


def network_down():
    """The namespace's default route and its device's address go (see tpn_e2e/namespace.py)."""
    ip("route", "del", "default", "dev", "tpn0")
    ip("addr", "del", "192.0.2.1/24", "dev", "tpn0")


def network_up():
    ip("addr", "add", "192.0.2.1/24", "dev", "tpn0")
    ip("route", "add", "default", "dev", "tpn0")


def colour_count(w, path, g, colour):
    """Pixels of about `colour` in the window's inner area of screenshot `path`."""
    out = w.x._run("convert", path, "-crop", f"{g.width}x{g.height}+{g.x}+{g.y}", "+repage",
                   "-alpha", "off", "-fuzz", "3%", "-fill", "black", "+opaque", colour,
                   "-fill", "white", "-opaque", colour, "-colorspace", "Gray",
                   "-format", "%[fx:round(mean*w*h)]", "info:")
    return int(out.strip())


def error_page_shown(w, win):
    """Whether the window shows the client's error page: its blue "Coba lagi" and red-tinted
    alert, and not the login page's white Google button."""
    g = w.x.geometry(win)
    path = w.x.screenshot(w.artifact(".error-page.png"))
    return (colour_count(w, path, g, BLUE) > 8000 and colour_count(w, path, g, ALERT) > 4000
            and colour_count(w, path, g, WHITE) < 6000)


def wait_error_page(w, win, timeout=60):
    wait_until(lambda: error_page_shown(w, win), timeout, "the client's error page")


class Network(unittest.TestCase):
    def hub_with_next(self, w, site):
        # Cell 1 ("still") goes nowhere: a click reported from it shows that clicks reach the
        # page (no loading overlay or its stand-in above it) before the route is taken away,
        # after which the page can no longer report.
        still = ("still", "div", {})
        w.service.route(MEMBER_HOST, "/next", page("next", hub_items([("again", NEXT, None)]) + [still]))
        return site.open_hub(page("hub", hub_items([("next", NEXT, None)]) + [still]))

    def test_without_a_route_the_error_page_retries_and_leads_to_the_login_page(self):
        # What the member does on the error page once the route is back: "Coba lagi" (it has the
        # focus), or a reload, which is "Coba lagi" too and never the error page again.
        retries = [("coba_lagi", "Return"), ("f5", "F5"), ("ctrl_r", "ctrl+r")]
        with World("no_route") as w:
            site = Site(w)
            client, win = w.launch()
            self.hub_with_next(w, site)
            for tried, (name, key) in enumerate(retries):
                with self.subTest(name):
                    click_reported(w, win, 1, "still")
                    with no_route(w.service):
                        click(w, win, 0)
                        wait_error_page(w, win)
                    self.assertEqual(len(w.service.requests(path="/next")), tried)
                    mark = w.service.mark()
                    if not tried:
                        # The route is back without a word from the system: the page waits for
                        # the member.
                        self.assertTrue(holds_for(lambda: not w.service.requests(path="/next"), 2))
                    w.x.key(key)
                    site.wait_report(mark, name="next", ev="load", timeout=20)

            # Once more; this time the member goes to the login page, which then fetches prices.
            click_reported(w, win, 1, "still")
            with no_route(w.service):
                click(w, win, 0)
                wait_error_page(w, win)
            mark = w.service.mark()
            w.x.key("Tab", "Return")
            w.service.wait_for(host=MEMBER_HOST, path="/app-pricing.json", since=mark, timeout=30)
            self.assertEqual(len(w.service.requests(path="/next")), len(retries))
            self.assertEqual(w.close_and_wait(client, win), 0)

    def test_each_way_of_failing_before_a_response_shows_the_error_page(self):
        with World("failures") as w:
            site = Site(w)
            # Name lookups that /etc/hosts cannot answer go to a name server on loopback, where
            # none listens: a name outside the hosts file does not resolve.
            resolv = w.artifact(".resolv.conf")
            with open(resolv, "w") as f:
                f.write("nameserver 127.0.0.1\n")
            subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)
            w.on_teardown(lambda: subprocess.run(["umount", "/etc/resolv.conf"], check=True))
            # A service host that the test certificate does not name (its wildcard covers one
            # level).
            with open("/etc/hosts") as f:
                hosts = f.read()
            with open("/etc/hosts", "a") as f:
                f.write("127.0.0.1 a.chart.tirtapasarnusa.id\n")
            w.on_teardown(lambda: open("/etc/hosts", "w").write(hosts))
            ways = [
                ("name", "https://nowhere.tirtapasarnusa.id/"),
                ("refused", f"https://{MEMBER_HOST}:8443/"),
                ("certificate", "https://a.chart.tirtapasarnusa.id/"),
            ]
            client, win = w.launch()
            for name, url in ways:
                with self.subTest(name):
                    site.open_hub(page("hub", hub_items([(name, url, None)])))
                    click(w, win, 0)
                    wait_error_page(w, win)
            self.assertEqual(w.close_and_wait(client, win), 0)

    def test_the_error_page_retries_by_itself_once_when_the_network_comes_back(self):
        with World("network_back") as w:
            site = Site(w)
            client, win = w.launch()
            self.hub_with_next(w, site)
            click_reported(w, win, 1, "still")
            with no_route(w.service):
                network_down()
                click(w, win, 0)
                wait_error_page(w, win)
            mark = w.service.mark()
            network_up()
            site.wait_report(mark, name="next", ev="load", timeout=30)
            self.assertTrue(holds_for(lambda: len(w.service.requests(path="/next")) == 1, 3))
            self.assertEqual(w.close_and_wait(client, win), 0)

    def test_a_service_error_status_stays_the_services_page(self):
        with World("service_5xx") as w:
            site = Site(w)
            client, win = w.launch()
            w.service.route(MEMBER_HOST, "/next", dataclasses.replace(page("broken"), status=503))
            site.open_hub(page("hub", hub_items([("next", NEXT, None)])))
            mark = w.service.mark()
            click(w, win, 0)
            first = site.wait_report(mark, name="broken", ev="load")
            site.wait_report(mark, name="broken", ev="mark", doc=first["doc"])
            mark = w.service.mark()
            w.x.key("F5")
            again = site.wait_report(mark, name="broken", ev="load")
            self.assertNotEqual(again["doc"], first["doc"])
            site.wait_report(mark, name="broken", ev="mark", doc=again["doc"])
            mark = w.service.mark()
            w.x.key("alt+Left")
            site.wait_report(mark, name="hub", ev="load")
            self.assertEqual(w.close_and_wait(client, win), 0)

    def test_a_web_process_that_keeps_ending_gets_the_error_page_at_once(self):
        with World("web_process_crash_loop") as w:
            site = Site(w)
            client, win = w.launch()
            site.open_hub(page("hub"))
            for kill in range(1, 5):
                dying = wait_until(lambda: web_processes(client), 20, "the client's web process")
                mark = w.service.mark()
                for pid in dying:
                    os.kill(pid, signal.SIGKILL)
                killed = time.monotonic()
                if kill < 4:  # reloaded at once
                    load = site.wait_report(mark, name="hub", ev="load")
                    site.wait_report(mark, name="hub", ev="mark", doc=load["doc"])
            # The fourth within the minute: the error page within a few seconds of the kill, not
            # the reload the spent budget would wait for (the rest of the minute). It shows about
            # half a second after the kill here; the bound leaves room for a busy machine.
            wait_error_page(w, win, timeout=10 - (time.monotonic() - killed))
            self.assertEqual(site.reports(mark, name="hub", ev="load"), [])
            w.x.key("Return")
            site.wait_report(mark, name="hub", ev="load", timeout=20)
            self.assertTrue(client.running())
            self.assertEqual(w.close_and_wait(client, win), 0)


if __name__ == "__main__":
    unittest.main()
