"""The client as a desktop application: its icon and window class, the keys members expect
(reload, back and forward, zoom, find), and the pages' permission requests and notifications.

The client is taken to a service page by a sign-in link handed over by a second start (with no
pending sign-in the window goes to the member area's retry address, which the fake service
answers with the test page). Test pages report to their own host (GET /report?...): when they
are shown (also from the back-forward cache), their layout width and pixel ratio on every
resize, the keys the page receives, which occurrence of a word is selected, and what the
permission and notification APIs answered.
"""

import json
import os
import re
import signal
import subprocess
import unittest

from tpn_e2e import APP_ID, MEMBER_HOST, Response, World, holds_for, html, settings, wait_until
from tpn_e2e.pages import page_reports, wait_page_report

RETRY_PATH = "/login"  # the retry address is /login?e=app_login
PROMPT_TITLE = "Izin notifikasi"
HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_NOTIFICATIONS = os.path.join(HERE, "..", "tpn_e2e", "fake_notifications.py")

REPORTER = r"""
function report(ev, extra) {
  var q = 'ev=' + ev + '&name=' + encodeURIComponent(document.documentElement.dataset.name) +
    '&w=' + window.innerWidth + '&dpr=' + window.devicePixelRatio + (extra || '');
  fetch('/report?' + q, {cache: 'no-store'}).catch(function () {});
}
window.addEventListener('pageshow', function () { report('show'); });
window.addEventListener('resize', function () { report('resize'); });
document.addEventListener('keydown', function (e) { report('key', '&k=' + encodeURIComponent(e.key)); });
document.addEventListener('selectionchange', function () {
  var s = window.getSelection(), n = s && s.anchorNode;
  while (n && !(n.id && /^w\d$/.test(n.id))) n = n.parentNode;
  if (n) report('sel', '&i=' + n.id.slice(1) + '&text=' + encodeURIComponent(String(s)));
});
"""


def page(name, body, script=""):
    return html(f'<!doctype html><html data-name="{name}"><head><meta charset=utf-8><title>{name}</title>'
                f'<script>{REPORTER}{script}</script></head><body style="margin:0;font:16px sans-serif">'
                f'{body}</body></html>')


BIG_LINK = ('<a id=go href="{href}" style="position:fixed;left:0;top:0;width:600px;height:200px;'
            'display:block;background:#def">{label}</a>')
BIG_BUTTON = ('<button id=ask style="position:fixed;left:0;top:0;width:600px;height:200px">'
              'notifikasi</button>')


class Site:
    def __init__(self, w, first):
        self.w = w
        for host in (MEMBER_HOST, "example.org"):
            w.service.route(host, "/report", Response(status=204))
        w.service.route(MEMBER_HOST, RETRY_PATH, lambda r: first)

    def reports(self, since=0, **match):
        return page_reports(self.w.service, since, **match)

    def wait_report(self, since, timeout=40, **match):
        return wait_page_report(self.w.service, since, timeout, **match)

    def open_first(self, client_args=()):
        """Starts the client and takes it to the first page; returns (client, window)."""
        client, win = self.w.launch(*client_args)
        mark = self.w.service.mark()
        second = self.w.start_client("tpn-app://auth?code=e2e")
        assert second.wait(20) == 0, second.stderr()
        self.wait_report(mark, ev="show")
        wait_until(lambda: self.w.x.active_window() == win, 30, "the window to have the focus")
        return client, win


def click_at(w, win, x, y, button=1):
    g = w.x.geometry(win)
    subprocess.run(["xdotool", "mousemove", str(g.x + x), str(g.y + y), "sleep", "0.05", "click", str(button)],
                   env=w.env, check=True, timeout=20, capture_output=True)


def net_wm_icons(w, win):
    """{size: [ARGB cardinals]} of the window's _NET_WM_ICON."""
    out = w.x._run("xprop", "-id", str(win), "-notype", "-f", "_NET_WM_ICON", "32c", " $0+\n", "_NET_WM_ICON")
    values = [int(v) for v in re.findall(r"\d+", out.split(" ", 1)[1])]
    icons = {}
    while len(values) >= 2:
        width, height = values[0], values[1]
        icons[(width, height)] = values[2:2 + width * height]
        values = values[2 + width * height:]
    return icons


def png_argb(w, path):
    """The PNG's pixels as ARGB cardinals, row by row (ImageMagick decodes it)."""
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], env=w.env, check=True,
                         capture_output=True, timeout=20).stdout
    return [(raw[i + 3] << 24) | (raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2] for i in range(0, len(raw), 4)]


def channel_distance(a, b):
    return max(abs(((a >> s) & 0xFF) - ((b >> s) & 0xFF)) for s in (0, 8, 16, 24))


class DesktopApp(unittest.TestCase):
    def test_window_carries_the_application_icon_and_the_launchers_window_class(self):
        build = os.path.dirname(os.path.abspath(settings.CLIENT))
        with World("desktop_icon") as w:
            client, win = w.launch()
            icons = net_wm_icons(w, win)
            self.assertTrue({(16, 16), (32, 32), (48, 48), (256, 256)} <= set(icons), sorted(icons))
            # (xprop cuts a long property short: the largest image is not compared.)
            for size in (16, 48, 128):
                want = png_argb(w, os.path.join(build, "desktop", "icons", f"{size}.png"))
                got = icons[(size, size)]
                self.assertEqual(len(got), size * size)
                self.assertEqual(len(want), size * size)
                worst = max(channel_distance(a, b) for a, b in zip(got, want))
                self.assertLessEqual(worst, 1, f"{size}x{size} icon differs from the PNG by {worst}")
            # Docks group the window under the launcher whose StartupWMClass is its class.
            entry_path = os.path.join(w.env["XDG_DATA_HOME"], "applications", APP_ID + ".desktop")
            wait_until(lambda: os.path.exists(entry_path), 15, "the client to write its launcher entry")
            with open(entry_path) as f:
                entry = f.read()
            wm_class = re.findall(r'"([^"]*)"', w.x.prop(win, "WM_CLASS"))
            self.assertEqual(wm_class[1], re.search(r"^StartupWMClass=(.*)$", entry, re.M).group(1))
            # The user's entry is the installed one but for the executable's path and the mark
            # of an entry the client wrote itself, so the two never disagree about what the
            # launcher shows.
            with open(os.path.join(build, "desktop", APP_ID + ".desktop")) as f:
                installed = f.read()
            drop_exec = lambda t: re.sub(r"^Exec=.*$", "Exec=", t, flags=re.M)  # noqa: E731
            self.assertEqual(drop_exec(entry), drop_exec(installed) + "X-TPN-Written-By=tpn-desktop\n")
            self.assertNotIn("X-TPN-Written-By", installed)
            self.assertIn(f'Exec="{os.path.abspath(settings.CLIENT)}" %u', entry)
            self.assertTrue(client.running())

    def test_reload_back_forward_and_zoom_keys(self):
        with World("desktop_keys") as w:
            a = page("a", BIG_LINK.format(href="/b", label="ke b"))
            b = page("b", BIG_LINK.format(href="/login?e=app_login", label="ke a"))
            w.service.route(MEMBER_HOST, "/b", b)
            site = Site(w, a)
            client, win = site.open_first()
            first = site.reports(ev="show", name="a")[0]
            self.assertEqual(first["dpr"], "1")

            # F5 and Ctrl+R load the page again from the service.
            for key in ("F5", "ctrl+r"):
                mark = w.service.mark()
                w.x.key(key)
                w.service.wait_for(host=MEMBER_HOST, path="/login?e=app_login", since=mark)
                site.wait_report(mark, ev="show", name="a")

            # Alt+Left / Alt+Right and the mouse's back and forward buttons.
            mark = w.service.mark()
            click_at(w, win, 300, 100)
            site.wait_report(mark, ev="show", name="b")
            for go_back, go_forward in ((lambda: w.x.key("alt+Left"), lambda: w.x.key("alt+Right")),
                                        (lambda: click_at(w, win, 700, 400, 8),
                                         lambda: click_at(w, win, 700, 400, 9))):
                mark = w.service.mark()
                go_back()
                site.wait_report(mark, ev="show", name="a")
                mark = w.service.mark()
                go_forward()
                site.wait_report(mark, ev="show", name="b")

            # Ctrl+plus zooms: the page's layout gets narrower in CSS pixels (the web view keeps
            # devicePixelRatio at the screen's); Ctrl+0 restores it.
            width = int(first["w"])
            mark = w.service.mark()
            w.x.key("ctrl+plus")
            zoomed = site.wait_report(mark, ev="resize", name="b")
            self.assertEqual(int(zoomed["w"]), round(width / 1.1))
            mark = w.service.mark()
            w.x.key("ctrl+0")
            wait_until(lambda: any(r["w"] == str(width) for r in site.reports(mark, ev="resize")), 15,
                       "Ctrl+0 to restore the page's width")

            # Ctrl with the wheel zooms too.
            g = w.x.geometry(win)
            mark = w.service.mark()
            subprocess.run(["xdotool", "mousemove", str(g.x + 700), str(g.y + 400), "keydown", "ctrl", "click", "4",
                            "keyup", "ctrl"], env=w.env, check=True, timeout=20, capture_output=True)
            self.assertEqual(site.wait_report(mark, ev="resize", name="b")["w"], zoomed["w"])
            mark = w.service.mark()
            w.x.key("ctrl+minus")
            wait_until(lambda: any(r["w"] == str(width) for r in site.reports(mark, ev="resize")), 15,
                       "Ctrl+minus to zoom back out")

            # The zoom stays for the next pages of this run.
            mark = w.service.mark()
            w.x.key("ctrl+plus", "ctrl+plus")
            wait_until(lambda: any(int(r["w"]) < int(zoomed["w"]) for r in site.reports(mark, ev="resize", name="b")),
                       15, "two steps of zoom")
            twice = site.reports(mark, ev="resize", name="b")[-1]
            mark = w.service.mark()
            click_at(w, win, 100, 50)
            shown = site.wait_report(mark, ev="show", name="a")
            self.assertEqual(shown["w"], twice["w"])

            # Ctrl+P opens the system's print dialog over the window; Escape cancels it.
            w.x.key("ctrl+p")
            dialog = w.x.wait_window("Print", pid=client.pid, timeout=20)
            w.x.screenshot(w.artifact(".print.png"))
            wait_until(lambda: w.x.active_window() == dialog, 20, "the print dialog to have the focus")
            w.x.key("Escape")
            wait_until(lambda: w.x.windows("Print", pid=client.pid) == [], 20, "the print dialog to close")
            mark = w.service.mark()
            w.x.key("F5")
            site.wait_report(mark, ev="show", name="a")
            self.assertTrue(client.running())

    def test_find_bar_counts_and_moves_between_matches_and_escape_closes_it(self):
        with World("desktop_find") as w:
            words = "".join(f'<p>Diskusi <span id=w{i}>saham</span> ke-{i}.</p>' for i in (1, 2, 3))
            site = Site(w, page("find", f'<div style="padding:40px">{words}<p>bukan kata itu</p></div>'))
            client, win = site.open_first()

            mark = w.service.mark()
            w.x.key("ctrl+f")
            w.x.type("saham")
            site.wait_report(mark, ev="sel", i="1", text="saham")
            settle(site)
            # What is typed goes to the find bar, not to the page (which sees only the Control
            # key going down before Ctrl+F).
            self.assertEqual([r["k"] for r in site.reports(mark, ev="key")], ["Control"])
            for key, occurrence in (("Return", "2"), ("Return", "3"), ("Return", "1"), ("shift+Return", "3"),
                                    ("F3", "1"), ("shift+F3", "3"), ("shift+Return", "2")):
                mark = w.service.mark()
                w.x.key(key)
                got = site.wait_report(mark, ev="sel")
                self.assertEqual((key, got["i"], got["text"].lower()), (key, occurrence, "saham"))
                settle(site)
            w.x.screenshot(w.artifact(".find-bar.png"))  # the bar reads "2/3"

            # Escape closes the bar and gives the page its keys back.
            mark = w.service.mark()
            w.x.key("Escape")

            def page_gets_keys():
                # The web view may take a moment to hear that it has the focus again.
                w.x.type("q")
                return holds_for(lambda: not site.reports(mark, ev="key", k="q"), 1.0) is False
            wait_until(page_gets_keys, 15, "the page to receive keys after Escape")
            self.assertEqual(site.reports(mark, ev="key", k="Escape"), [])
            w.x.screenshot(w.artifact(".find-closed.png"))
            self.assertTrue(client.running())

    def test_notification_permission_is_asked_once_remembered_and_notifications_reach_the_desktop(self):
        script = r"""
        document.addEventListener('DOMContentLoaded', function () {
          report('perm', '&p=' + Notification.permission);
          document.getElementById('ask').addEventListener('click', function () {
            Notification.requestPermission().then(function (p) {
              report('asked', '&p=' + p);
              if (p === 'granted') {
                var n = new Notification('Diskusi baru', {body: 'BBCA dibahas'});
                n.onclick = function () { report('nclick'); };
              }
            });
          });
        });
        """
        with World("desktop_notify") as w:
            log = os.path.join(w.root, "notifications.jsonl")
            fake = w.start(["/usr/bin/python3", FAKE_NOTIFICATIONS, log], name="notifications")
            wait_until(lambda: "ready" in open(fake.stdout_path).read(), 20, "the fake notification service")
            site = Site(w, page("notify", BIG_BUTTON, script))
            # The page's reports travel on their own requests: "perm" (sent first) may arrive
            # after "show", which is what open_first waits for.
            started = w.service.mark()
            client, win = site.open_first()
            self.assertEqual(site.wait_report(started, ev="perm")["p"], "default")

            mark = w.service.mark()
            click_at(w, win, 300, 100)
            prompt = w.x.wait_window(PROMPT_TITLE, pid=client.pid, timeout=20)
            w.x.screenshot(w.artifact(".prompt.png"))
            self.assertEqual(site.reports(mark, ev="asked"), [])  # waits for the member
            # The prompt's buttons: "Tolak" (focused first), then "Izinkan".
            wait_until(lambda: w.x.active_window() == prompt, 20, "the prompt to have the focus")
            w.x.key("Tab", "Return")
            self.assertEqual(site.wait_report(mark, ev="asked")["p"], "granted")
            shown = wait_until(lambda: _notifications(log), 20, "a notification at the desktop's service")
            self.assertEqual((shown[0]["summary"], shown[0]["body"]), ("Diskusi baru", "BBCA dibahas"))
            self.assertIn("default", shown[0]["actions"])
            self.assertEqual(shown[0]["hints"].get("desktop-entry"), APP_ID)
            with open(os.path.join(w.config_dir, "permissions.json")) as f:
                self.assertEqual(json.load(f), {"notifications": {MEMBER_HOST: True}})

            # A click on the notification brings the window forward and tells the page.
            w.x.minimize(win)
            wait_until(lambda: w.x.is_minimized(win), 20, "the window to be minimised")
            mark = w.service.mark()
            os.kill(fake.pid, signal.SIGUSR1)
            site.wait_report(mark, ev="nclick")
            wait_until(lambda: not w.x.is_minimized(win) and w.x.active_window() == win, 15,
                       "the window to come forward")
            self.assertEqual(w.close_and_wait(client, win), 0)

            # After a restart the answer stands: no prompt, and notifications go out at once.
            started = w.service.mark()
            client, win = site.open_first()
            self.assertEqual(site.wait_report(started, ev="perm")["p"], "granted")
            mark = w.service.mark()
            click_at(w, win, 300, 100)
            self.assertEqual(site.wait_report(mark, ev="asked")["p"], "granted")
            wait_until(lambda: len(_notifications(log)) == 2, 20, "the second notification")
            self.assertEqual(w.x.windows(PROMPT_TITLE), [])
            self.assertTrue(client.running())

    def test_notification_texts_reach_the_desktop_as_plain_text_cut_to_length(self):
        title = "Judul <i>miring</i> " + "T" * 300
        body = ("<b>tebal</b> & <a href='https://example.org/x'>tautan</a> "
                "<img src='file:///etc/passwd'> " + "\u00e9" * 10_000)
        script = r"""
        document.addEventListener('DOMContentLoaded', function () {
          var n = new Notification(%s, {body: %s});
          report('sent', '&p=' + Notification.permission);
        });
        """ % (json.dumps(title), json.dumps(body))
        ell = "\u2026"
        # (service announces body markup, the summary and body it must receive: the five
        # entities that the notification markup reads)
        escaped = ((body[:599] + ell).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
                   .replace('"', "&quot;").replace("'", "&apos;"))
        cases = [
            (True, title[:119] + ell, escaped),
            (False, title[:119] + ell, body[:599] + ell),
        ]
        with World("desktop_notify_text") as w:
            os.makedirs(w.config_dir, exist_ok=True)
            with open(os.path.join(w.config_dir, "permissions.json"), "w") as f:
                json.dump({"notifications": {MEMBER_HOST: True}}, f)
            site = Site(w, page("notify-text", "<p>notifikasi</p>", script))
            client, win = site.open_first()
            for markup, summary, text in cases:
                with self.subTest(markup=markup):
                    log = os.path.join(w.root, f"notifications-{markup}.jsonl")
                    argv = ["/usr/bin/python3", FAKE_NOTIFICATIONS, log] + (["--body-markup"] if markup else [])
                    fake = w.start(argv, name=f"notifications-{markup}")
                    try:
                        wait_until(lambda: "ready" in open(fake.stdout_path).read(), 20, "the fake notification service")
                        mark = w.service.mark()
                        w.x.key("F5")
                        self.assertEqual(site.wait_report(mark, ev="sent")["p"], "granted")
                        shown = wait_until(lambda: _notifications(log), 20, "a notification at the desktop's service")
                        self.assertEqual((shown[0]["summary"], shown[0]["body"]), (summary, text))
                    finally:
                        # The next row's service takes the same bus name.
                        fake.stop()
            self.assertTrue(client.running())
            self.assertEqual(w.close_and_wait(client, win), 0)

    def test_other_permissions_and_frames_of_other_origins_are_refused_without_a_prompt(self):
        asker = r"""
        document.addEventListener('DOMContentLoaded', function () {
          navigator.geolocation.getCurrentPosition(function () { report('geo', '&r=ok'); },
            function (e) { report('geo', '&r=' + e.code); });
          if (navigator.mediaDevices) {
            navigator.mediaDevices.getUserMedia({video: true}).then(function () { report('cam', '&r=ok'); },
              function (e) { report('cam', '&r=' + e.name); });
          } else { report('cam', '&r=none'); }
          try { Notification.requestPermission().then(function (p) { report('notif', '&p=' + p); }); }
          catch (e) { report('notif', '&p=error'); }
        });
        """
        with World("desktop_refuse") as w:
            w.service.route("example.org", "/frame", page("frame", "frame", asker))
            frame = ('<iframe src="https://example.org/frame" allow="camera; microphone; geolocation"'
                     ' style="width:600px;height:300px"></iframe>')
            site = Site(w, page("top", frame, asker))
            client, win = site.open_first()
            # Location: refused (code 1), not merely unavailable (code 2); for the frame of
            # another origin too.
            self.assertEqual(site.wait_report(0, ev="geo", name="top")["r"], "1")
            self.assertEqual(site.wait_report(0, ev="geo", name="frame", host="example.org")["r"], "1")
            cam = site.wait_report(0, ev="cam", name="frame", host="example.org")["r"]
            self.assertNotEqual(cam, "ok")
            self.assertEqual(site.wait_report(0, ev="notif", name="frame", host="example.org")["p"], "denied")
            # Nothing was put to the member.
            self.assertTrue(holds_for(lambda: w.x.windows(PROMPT_TITLE) == [], 3))
            self.assertTrue(client.running())


def settle(site):
    """Waits until the page has sent no new selection report for a moment (each search may
    move the selection more than once)."""
    def quiet():
        count = len(site.reports(ev="sel"))
        return holds_for(lambda: len(site.reports(ev="sel")) == count, 0.7)
    wait_until(quiet, 15, "the selection to settle")


def _notifications(log):
    try:
        with open(log) as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


if __name__ == "__main__":
    unittest.main()
