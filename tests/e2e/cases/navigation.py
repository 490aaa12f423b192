"""What may load in the window, and what is handed to the system browser instead.

The client is taken to a service page (the "hub") by a sign-in link handed over by a second
start: with no pending sign-in the window goes to the member area's retry address, after a
hand-off to the completion address; the fake service answers both with the hub. The hub is a
grid of big fixed links that the test clicks with the pointer, like a user.

Every page of the fake service reports to it (tpn_e2e.pages); "the page stays" means: the next
report still comes from the same document.

What a user sees of the loading overlay is checked on screenshots (the window dimmed, a dark box
in its middle); the screenshots stay in the artifacts folder.
"""

import base64
import hashlib
import json
import re
import subprocess
import threading
import time
import unittest
from urllib.parse import parse_qsl, urlsplit

from tpn_e2e import MEMBER_HOST, TITLE, World, holds_for, redirect, wait_until
from tpn_e2e.pages import (COMPLETION_PATH, Site, cell, click, click_reported, hub_items, page, shade,
                           window_shot)


def challenge_of(verifier):
    return base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()


# The client's own update check asks for this on its own schedule, whatever the page does.
UPDATE_MANIFEST = "/desktop/latest.json"
GOOGLE = re.compile(r"^https://vip\.tirtapasarnusa\.id/auth/google\?(next=%2Fchart&)?app=1&cc=([A-Za-z0-9_-]{43})$")

# Links the window refuses while the hub stays: (key, href, target, what the system browser gets
# or None). The browser gets each URL exactly as written here (the serialised URL).
REFUSED = [
    ("external", "https://example.org/outside?q=1", None, "https://example.org/outside?q=1"),
    ("external-blank", "https://www.example.org/tab", "_blank", "https://www.example.org/tab"),
    ("mailto", "mailto:cs@tirtapasarnusa.id?subject=Halo", None, "mailto:cs@tirtapasarnusa.id?subject=Halo"),
    ("tg", "tg://resolve?domain=tirtapasarnusa", None, "tg://resolve?domain=tirtapasarnusa"),
    ("ftp", "ftp://example.org/file.txt", None, None),
    ("file", "file:///etc/hostname", None, None),
    ("own-scheme", "tpn-app://auth?code=from-link", None, None),
    ("http-service", "http://www.tirtapasarnusa.id/promo", None, "http://www.tirtapasarnusa.id/promo"),
    ("lookalike-prefix", "https://evil-tirtapasarnusa.id/login", None, "https://evil-tirtapasarnusa.id/login"),
    ("lookalike-suffix", "https://tirtapasarnusa.id.evil.example/", None, "https://tirtapasarnusa.id.evil.example/"),
    ("cmd-update", "https://tirtapasarnusa.id/__tpn_app_update__", None, None),
    ("cmd-update-later", "https://tirtapasarnusa.id/__tpn_app_update__?later=1", None, None),
    ("cmd-update-sub", "https://vip.tirtapasarnusa.id/__tpn_app_update__?later=0", None, None),
    ("cmd-download", "https://tirtapasarnusa.id/__tpn_app_open_download__", None, None),
    ("cmd-download-dir", "https://tirtapasarnusa.id/__tpn_app_open_download__?dir=1", None, None),
    ("cmd-whats-new", "https://tirtapasarnusa.id/__tpn_app_whats_new_ok__", None, None),
    ("cmd-blank", "https://www.tirtapasarnusa.id/__tpn_app_whats_new_ok__", "_blank", None),
    ("google", "https://vip.tirtapasarnusa.id/auth/google", None, GOOGLE),
    ("google-blank", "https://vip.tirtapasarnusa.id/auth/google?next=%2Fchart", "_blank", GOOGLE),
]
# Paths that no refused link may ever reach on the fake service (on any host, either port).
NEVER_REQUESTED = ["/outside", "/tab", "/promo", "/__tpn_app_update__", "/__tpn_app_open_download__",
                   "/__tpn_app_whats_new_ok__", "/auth/google"]


def drawn_clear(w, win, path, timeout=8):
    """Waits for the window to show a light page with nothing dark in its middle: the overlay's
    box gone. A page reports its load before its picture is on the screen. The overlay stays
    20 s when nothing takes it away, longer than `timeout`."""
    wait_until(lambda: min(shade(w, win, path)) > 0.9, timeout, f"the page to be drawn without the overlay ({path})")


class Navigation(unittest.TestCase):
    def test_links_that_leave_the_window_and_links_that_are_refused(self):
        with World("navigation_links") as w:
            site = Site(w)
            scripted = [
                ("script-redirect", "div",
                 {"onclick": "setTimeout(function () { location.href = 'https://example.org/landing'; }, 1200)"}),
                ("server-redirect", "a", {"href": "https://www.tirtapasarnusa.id/go-out"}),
                ("open-external", "div", {"onclick": "window.open('https://cdn.example.net/popup', 'x', 'width=300')"}),
                ("ping", "div", {}),
            ]
            items = hub_items([(k, h, t) for k, h, t, _ in REFUSED]) + scripted
            keys = [k for k, _, _ in items]
            w.service.route("www.tirtapasarnusa.id", "/go-out", redirect("https://example.org/landing2"))
            w.service.route("example.org", "/landing", page("landing"))
            w.service.route("example.org", "/landing2", page("landing2"))

            # A hub with an external frame whose document moves on by script, and a service
            # frame added late: sub-frames load, nothing is handed out, no overlay rises.
            frames = page("hub", items, extra=(
                '<iframe src="https://example.org/frame" style="position:fixed;right:8px;bottom:8px;'
                'width:200px;height:60px"></iframe><script>setTimeout(function () {'
                " var f = document.createElement('iframe'); f.src = 'https://chart.tirtapasarnusa.id/widget';"
                " f.style.cssText = 'position:fixed;right:220px;bottom:8px;width:200px;height:60px';"
                " document.body.appendChild(f); }, 800);</script>"))
            w.service.route("example.org", "/frame", page("frame-ext", extra=(
                "<script>setTimeout(function () { location.href = 'https://cdn.example.net/next'; }, 300);"
                "</script>")))
            w.service.route("cdn.example.net", "/next", page("frame-next"))
            w.service.route("chart.tirtapasarnusa.id", "/widget", page("frame-chart"))

            client, win = w.launch()
            start = w.service.mark()
            hub = site.open_hub(frames)
            self.assertEqual((hub["desktop"], hub["frame"], hub["host"]), ("true", "top", MEMBER_HOST))
            for name in ("frame-ext", "frame-next", "frame-chart"):
                r = site.wait_report(start, name=name, ev="load")
                # The bridge is the top frame's alone.
                self.assertEqual((r["frame"], r["desktop"]), ("sub", "undefined"), name)
            self.assertTrue(holds_for(lambda: not w.opened_urls(), 1.5), w.opened_urls())
            self.assertEqual(site.reports(start, name="hub", ev="overlay"), [])
            self.assertEqual({r["doc"] for r in site.reports(start, name="hub", ev="load")}, {hub["doc"]})
            shot = w.x.screenshot(w.artifact(".hub.png"))

            # Refused links: the hub stays, the browser gets exactly the hand-outs.
            opened = []
            for i, (key, href, target, expect) in enumerate(REFUSED):
                with self.subTest(key):
                    mark = w.service.mark()
                    click(w, win, keys.index(key))
                    r = site.wait_report(mark, ev="click", k=key)
                    self.assertEqual(r["doc"], hub["doc"], "the click landed on another page")
                    if expect is None:
                        self.assertTrue(holds_for(lambda: len(w.opened_urls()) == len(opened), 1.0),
                                        w.opened_urls())
                    else:
                        wait_until(lambda: len(w.opened_urls()) > len(opened), 20, f"{key} to be handed out")
                        got = w.opened_urls()[len(opened)]
                        if isinstance(expect, str):
                            self.assertEqual(got, expect)
                        else:
                            self.assertRegex(got, expect)
                        opened.append(got)
                    # No new document in the window, and no request for the link anywhere.
                    self.assertEqual([x for x in site.reports(mark, ev="load") if x["name"] == "hub"], [])
                    self.assertEqual([str(x) for x in w.service.requests()[mark:]
                                      if x.path_only not in ("/report", UPDATE_MANIFEST)], [])
            self.assertEqual(w.opened_urls(), opened)
            self.assertEqual(len(w.x.windows(TITLE, visible=False)), 1)

            # Scripts and redirects taking the main frame outside: handed out, the hub stays and
            # its overlay (raised for the service link that redirected) does not stay behind.
            for key, url in [("script-redirect", "https://example.org/landing"),
                             ("server-redirect", "https://example.org/landing2"),
                             ("open-external", "https://cdn.example.net/popup")]:
                with self.subTest(key):
                    mark = w.service.mark()
                    click(w, win, keys.index(key))
                    self.assertEqual(site.wait_report(mark, ev="click", k=key)["doc"], hub["doc"])
                    wait_until(lambda: url in w.opened_urls(), 15, f"{url} to be handed out")
                    opened.append(url)
                    ping = click_reported(w, win, keys.index("ping"), "ping")
                    self.assertEqual((ping["doc"], ping["ov"]), (hub["doc"], "false"))
                    self.assertEqual(site.reports(mark, name="landing") + site.reports(mark, name="landing2"), [])
            self.assertEqual(w.opened_urls(), opened)
            self.assertEqual(w.x.windows(TITLE, visible=False), [win])
            for p in NEVER_REQUESTED:
                self.assertEqual(w.service.requests(path=p), [], p)
            self.assertEqual(w.service.requests(host=MEMBER_HOST, path="/login?e=app_login")[1:], [],
                             "a tpn-app link was handed to the system and came back")
            w.x.screenshot(shot)

            # The last of two hand-offs is the pending sign-in: the next sign-in link completes
            # it with the verifier of the last challenge handed out.
            last_cc = [GOOGLE.match(u).group(2) for u in opened if GOOGLE.match(u)][-1]
            mark = w.service.mark()
            self.assertEqual(site.open_hub(page("hub", items))["host"], MEMBER_HOST)
            done = w.service.requests(host=MEMBER_HOST, path=COMPLETION_PATH)[-1]
            q = dict(parse_qsl(urlsplit(done.path).query))
            self.assertEqual(q["code"], "e2e")
            self.assertEqual(challenge_of(q["v"]), last_cc)
            self.assertGreater(len(w.service.requests(path=COMPLETION_PATH)), 0)

            # The bare service domain, over https and plain http: the local login page comes
            # (it asks the member host for prices), and the domain itself is never asked.
            for key, href in [("bare", "https://tirtapasarnusa.id/"), ("bare-http", "http://tirtapasarnusa.id")]:
                with self.subTest(key):
                    hub = site.open_hub(page("hub", hub_items([(key, href, None)])))
                    shot = w.artifact(f".{key}.login.png")
                    before = window_shot(w, win, shot)
                    mark = w.service.mark()
                    click(w, win, 0)
                    w.service.wait_for(host=MEMBER_HOST, path="/app-pricing.json", since=mark, timeout=10)
                    wait_until(lambda: window_shot(w, win, shot) != before, 20, "the login page to be drawn")
                    self.assertEqual(w.service.requests(host="tirtapasarnusa.id", path="/"), [])
                    self.assertEqual(site.reports(mark, ev="load"), [])
            self.assertEqual(w.opened_urls(), opened)
            self.assertTrue(client.running())
            site.keep_log()

    def test_pages_in_the_window_are_marked_and_covered_while_the_next_one_loads(self):
        with World("navigation_pages") as w:
            site = Site(w)
            w.service.route(MEMBER_HOST, "/page-b", page("page-b", hub_items([
                ("to-fast", "https://www.tirtapasarnusa.id/fast", None)])))
            w.service.route("www.tirtapasarnusa.id", "/fast", page("fast", hub_items([
                ("to-slow", "https://www.tirtapasarnusa.id/slow", None)])))
            w.service.route("www.tirtapasarnusa.id", "/slow", page("slow", [("open-service", "div", {
                "onclick": "sessionStorage.setItem('tpnNote', 'same=' + (window.open('/page-c') === window))"})],
                delay=4.0))
            w.service.route("www.tirtapasarnusa.id", "/page-c", page("page-c"))
            client, win = w.launch()
            hub = site.open_hub(page("hub", hub_items([("blank-same", "/page-b", "_blank")])))
            n0 = int(hub["page"])

            def follow(name):
                mark = w.service.mark()
                click(w, win, 0)
                load = site.wait_report(mark, name=name, ev="load")
                return mark, load, site.wait_report(mark, name=name, ev="mark", doc=load["doc"])

            # A relative same-service link with target "_blank" loads in the window.
            _, _, b = follow("page-b")
            self.assertEqual((b["host"], b["page"], b["desktop"], b["frame"]), (MEMBER_HOST, str(n0 + 1), "true", "top"))

            # A quick page change: the new page shows no overlay, nothing is drawn over it.
            _, _, fast = follow("fast")
            self.assertEqual((fast["page"], fast["desktop"], fast["ov"]), (str(n0 + 2), "true", "false"))
            drawn_clear(w, win, w.artifact(".fast.png"))

            # A slow one (the service answers after 4 s): the overlay went onto the page being
            # left, guarded by that page's marker; the new page arrives without it.
            mark, load, slow = follow("slow")
            self.assertEqual(load["seen"], fast["doc"], "no overlay was put on the page being left")
            self.assertEqual((slow["page"], slow["desktop"], slow["ov"]), (str(n0 + 3), "true", "false"))
            drawn_clear(w, win, w.artifact(".slow.loaded.png"))

            # window.open of a service page: in place, and the caller gets the window itself.
            _, load, c = follow("page-c")
            self.assertEqual(c["page"], str(n0 + 4))
            self.assertEqual(load["note"], "same=true")

            # Exactly one mark per finished page, rising by one; nothing handed out; one window.
            marks = [r for r in site.reports(0, ev="mark", frame="top") if r["name"] != "hub"]
            self.assertEqual([(r["name"], int(r["page"])) for r in marks],
                             [("page-b", n0 + 1), ("fast", n0 + 2), ("slow", n0 + 3), ("page-c", n0 + 4)])
            self.assertEqual(w.opened_urls(), [])
            self.assertEqual(w.x.windows(TITLE, visible=False), [win])
            self.assertTrue(client.running())
            site.keep_log()

    # WebKitGTK draws nothing of the page being left once the next one starts loading, so what
    # is seen here is the window's own stand-in for the page's overlay.
    def test_slow_page_shows_the_loading_overlay_above_the_old_page(self):
        with World("navigation_overlay") as w:
            site = Site(w)
            # The slow page is answered once the test has seen the overlay (a busy machine may
            # take seconds to raise and screenshot it); the overlay goes by itself after 20 s.
            answer = threading.Event()
            slow = page("slow", hub_items([("to-never", "https://www.tirtapasarnusa.id/never", None)]))

            def slow_answer(req):
                answer.wait(60)
                return slow

            w.service.route("www.tirtapasarnusa.id", "/slow", slow_answer)
            w.service.route("www.tirtapasarnusa.id", "/never", page("never", delay=60.0))
            client, win = w.launch()
            site.open_hub(page("hub", hub_items([("to-slow", "https://www.tirtapasarnusa.id/slow", None)])))
            # The load is reported before its picture is on the screen: wait for the white hub.
            before = wait_until(lambda: (s := shade(w, win, w.artifact(".before.png")))[1] > 0.9 and s, 20,
                                "the hub to be drawn")
            mark = w.service.mark()
            click(w, win, 0)
            w.service.wait_for(host="www.tirtapasarnusa.id", path="/slow", since=mark)
            shot = w.artifact(".slow.overlay.png")

            def covered():
                mean, darkest = shade(w, win, shot)
                return (mean, darkest) if darkest < 0.2 else None

            # Seen before the overlay's own 20 s are up.
            mean, darkest = wait_until(covered, 15, "the overlay's box to be drawn")
            self.assertLess(mean, before[0] - 0.2)  # the page beneath is dimmed
            # The new page comes without it. Its report comes before its picture is on the
            # screen.
            answer.set()
            site.wait_report(mark, name="slow", ev="mark")
            drawn_clear(w, win, w.artifact(".slow.loaded.png"))

            # A page that never comes: the overlay goes by its own timer (20 s), and the page
            # beneath is seen again, still waiting for the next one.
            mark = w.service.mark()
            click(w, win, 0)
            w.service.wait_for(host="www.tirtapasarnusa.id", path="/never", since=mark)
            wait_until(covered, 15, "the overlay's box to be drawn")
            shot = w.artifact(".never.png")
            wait_until(lambda: shade(w, win, shot)[1] > 0.9, 25, "the overlay to go by itself")
            self.assertGreater(shade(w, win, shot)[0], 0.9)
            self.assertEqual(site.reports(mark, name="never"), [])
            self.assertTrue(client.running())

    # Until the window's stand-in shows (the overlay's 120 ms clear time after the overlay
    # script), nothing above the web view takes the pointer: the transparent in-page overlay must.
    # WebKitGTK 2.50 holds the clicks made on the page being left and hands them to it about
    # 100 ms later, one every 125 ms or so (without the overlay each of them reaches the element
    # beneath); those it has not handed over when the stand-in shows never reach the page. So
    # only the first few clicks after the link reach the page: each must land on the overlay.
    def test_clicks_right_after_a_slow_link_land_on_the_overlay_not_the_page(self):
        with World("navigation_early_clicks") as w:
            site = Site(w)
            gate = threading.Semaphore(0)
            # Each page notes every click it gets in the tab's session storage (a page being left
            # sends nothing): the element it reached and whether that is the overlay; the next
            # page of the origin reports the note. The cells' own handler notes that it ran.
            notes = """<script>(function () {
              var clicks = [];
              window.tpnNoteClick = function (entry) {
                clicks.push(entry);
                try { sessionStorage.setItem('tpnNote', JSON.stringify(clicks)); } catch (x) {}
              };
              document.addEventListener('click', function (e) {
                var ov = document.getElementById('tpn-app-loading');
                var el = e.target && e.target.closest ? e.target.closest('[data-k]') : null;
                tpnNoteClick({k: el ? el.getAttribute('data-k') : '', on: !!(ov && ov.contains(e.target))});
              }, true);
            })();</script>"""

            def hub(n):
                cells = [(f"cell-{i}", "div", {"onclick": "tpnNoteClick({ran: this.dataset.k})"}) for i in (1, 2, 3)]
                return page("hub", hub_items([("to-slow", f"/slow-click?n={n + 1}", None)]) + cells, extra=notes)

            def slow_answer(req):
                gate.acquire(timeout=60)
                return hub(int(parse_qsl(urlsplit(req.path).query)[0][1]))

            w.service.route(MEMBER_HOST, "/slow-click", slow_answer)
            client, win = w.launch()
            site.open_hub(hub(0))
            wait_until(lambda: shade(w, win, w.artifact(".before.png"))[1] > 0.9, 20, "the hub to be drawn")
            g = w.x.geometry(win)
            delivered = []
            for attempt in range(1, 4):
                mark = w.service.mark()
                # The link, then the cells beside it, each within 40 ms of the link.
                cmd = ["xdotool", "mousemove", str(g.x + cell(0)[1][0]), str(g.y + cell(0)[1][1]), "sleep", "0.05",
                       "click", "1"]
                for i in (1, 2, 3, 1):
                    cmd += ["sleep", "0.01", "mousemove", str(g.x + cell(i)[1][0]), str(g.y + cell(i)[1][1]),
                            "click", "1"]
                subprocess.run(cmd, env=w.env, check=True, timeout=20, capture_output=True)
                w.service.wait_for(host=MEMBER_HOST, path=f"/slow-click?n={attempt}", since=mark)
                time.sleep(0.5)  # the clicks the engine still holds go, or reach the page
                gate.release()
                load = site.wait_report(mark, name="hub", ev="load")
                clicks = json.loads(load["note"] or "[]")
                print(f"attempt {attempt}: the page being left got {clicks}")
                self.assertEqual(clicks[:1], [{"k": "to-slow", "on": False}])
                for c in clicks[1:]:
                    self.assertEqual(c, {"k": "", "on": True}, f"a click reached the page beneath: {clicks}")
                delivered += clicks[1:]
                if delivered:
                    break
            # Otherwise the engine handed none of the clicks to the page: nothing was put to the
            # test.
            self.assertTrue(delivered, "no click made right after the link reached the page being left")
            self.assertTrue(client.running())
            site.keep_log()

if __name__ == "__main__":
    unittest.main()
