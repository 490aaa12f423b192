"""Frames are the page's business: what frames do stays in them, and only the main frame's own
navigations are decided, acted on or handed out.

The client is brought to a service page (the "hub", tpn_e2e.pages) that embeds frames, outside
ones (example.org) and service ones (chart.tirtapasarnusa.id). Every fake page reports to its
host when it loads, with whether it is the top frame or a sub-frame. What is checked is only what
can be seen from outside: the fake service's request log (with those reports), what the fake
system browser was asked to open, and the hub's own reports of where the window is.
"""

import base64
import hashlib
import html as htmlmod
import os
import unittest
from urllib.parse import parse_qsl, quote, urlsplit

from tpn_e2e import World, holds_for, redirect, wait_until
from tpn_e2e.pages import Site, cell, click, click_at, click_reported, hub_items, page
from tpn_e2e.browser import browser_fetch
from tpn_e2e.service import Response

FRAMES = {"outside": "https://example.org", "service": "https://chart.tirtapasarnusa.id"}
AWAY = "https://cdn.example.net"  # where frames go when they leave their own host
BARE = "https://tirtapasarnusa.id"
COMMANDS = [
    ("update", "/__tpn_app_update__", ""),
    ("update-later", "/__tpn_app_update__", "later=1&"),
    ("open-download", "/__tpn_app_open_download__", ""),
    ("open-download-dir", "/__tpn_app_open_download__", "dir=1&"),
    ("whats-new-ok", "/__tpn_app_whats_new_ok__", ""),
]
UNREACHABLE = "https://example.org:4443"  # nothing listens there


def script(js, after_ms=300):
    return f"<script>setTimeout(function () {{ {js} }}, {after_ms});</script>"


def go(url):
    return script(f"location.href = {url!r};")


def frame_tag(src, style="width:60px;height:40px"):
    return f'<iframe src="{htmlmod.escape(src)}" style="{style};border:1px solid #999"></iframe>'


def rows(kind, origin):
    """The frame rows for one kind of frame: (row, frame page's extra HTML, frame page's head,
    the name of the page that must then load in a sub-frame, or None when nothing may load)."""
    r = f"{kind}-"
    out = [
        (r + "script", go(f"{origin}/d/{r}script"), "", f"{r}script-done"),
        (r + "302", None, "", f"{r}302-done"),  # the frame's own address redirects
        (r + "meta", "", f'<meta http-equiv="refresh" content="0.3;url={AWAY}/d/{r}meta">', f"{r}meta-done"),
        (r + "post", f'<form id="f" method="post" action="{AWAY}/d/{r}post"><input name="a" value="1"></form>'
         + script("document.getElementById('f').submit();"), "", f"{r}post-done"),
        (r + "mailto", frame_tag("mailto:cs@tirtapasarnusa.id?subject=frame"), "", None),
        (r + "tg", go("tg://resolve?domain=tirtapasarnusa"), "", None),
    ]
    for name, path, query in COMMANDS:
        for how in ("src", "nav"):
            row = f"{r}{name}-{how}"
            url = f"{BARE}{path}?{query}row={row}"
            out.append((row, frame_tag(url) if how == "src" else go(url), "", f"landed-{row}"))
    for name, url in [("google", "https://www.tirtapasarnusa.id/auth/google"), ("bare", f"{BARE}/")]:
        for how in ("src", "nav"):
            row = f"{r}{name}-{how}"
            full = f"{url}?row={row}"
            out.append((row, frame_tag(full) if how == "src" else go(full), "", f"landed-{row}"))
    return out


def landed(req):
    """A page named after the "row" pair of its address."""
    q = dict(parse_qsl(urlsplit(req.path).query))
    return page(f"landed-{q.get('row', '?')}")


class Frames(unittest.TestCase):
    def test_frames_keep_to_themselves_and_the_main_frame_is_still_decided(self):
        with World("frames") as w:
            site = Site(w)
            svc = w.service
            svc.route("cdn.example.net", "/report", Response(status=204))
            for _, path, _ in COMMANDS:
                svc.route("tirtapasarnusa.id", path, landed)
            svc.route("tirtapasarnusa.id", "/", landed)
            svc.route("www.tirtapasarnusa.id", "/auth/google", landed)

            # ---- What frames do on their own, all at once in one hub ----
            frames, expected, silent = [], {}, []
            for kind, origin in FRAMES.items():
                host = urlsplit(origin).hostname
                for row, extra, head, done in rows(kind, origin):
                    src = f"{origin}/f/{row}"
                    if extra is None:
                        svc.route(host, f"/f/{row}", redirect(f"{AWAY}/d/{row}"))
                    else:
                        svc.route(host, f"/f/{row}", page(row, extra=extra, head=head))
                    if done is None:
                        silent.append(row)
                    elif not done.startswith("landed-"):
                        done_host = urlsplit(AWAY if row.endswith(("302", "meta", "post")) else origin).hostname
                        svc.route(done_host, f"/d/{row}", page(done))
                    if done is not None:
                        expected[row] = done
                    frames.append(frame_tag(src, "width:150px;height:60px"))
            # The frame script's message handler lives in its own script world: the page's
            # scripts cannot reach it to announce navigations of their own making.
            probe = script("tpnReport('probe', '&handler=' + typeof (window.webkit && window.webkit"
                           ".messageHandlers && window.webkit.messageHandlers.tpnFrameNav));", 100)
            batch = page("hub", hub_items([]), extra=(
                '<div style="position:fixed;left:0;top:120px;right:0;display:flex;flex-wrap:wrap">'
                + "".join(frames) + "</div>" + probe))

            client, win = w.launch()
            start = svc.mark()
            hub = site.open_hub(batch, timeout=60)  # its load ends when some 60 frames have loaded
            for row, done in expected.items():
                with self.subTest(row):
                    r = site.wait_report(start, timeout=40, name=done, ev="load")
                    self.assertEqual((r["frame"], r["desktop"]), ("sub", "undefined"), row)
            self.assertTrue(holds_for(lambda: not w.opened_urls(), 1.5), w.opened_urls())
            self.assertEqual(site.wait_report(start, ev="probe", doc=hub["doc"])["handler"], "undefined")
            # The script POST reached its target with its data, in the frame.
            for kind in FRAMES:
                posted = svc.requests(host="cdn.example.net", path=f"/d/{kind}-post", method="POST")
                self.assertEqual([p.body for p in posted], [b"a=1"], kind)
            # The window never moved: one hub document, no other top-frame page, no overlay.
            tops = [r for r in site.reports(start, frame="top") if r["ev"] == "load"]
            self.assertEqual([(r["name"], r["doc"]) for r in tops], [("hub", hub["doc"])])
            self.assertEqual(site.reports(start, name="hub", ev="overlay"), [])
            # The local login page (which asks for prices) never came back after the hub.
            log = svc.requests()
            hub_at = next(i for i, r in enumerate(log) if r.path_only == "/report" and f"doc={hub['doc']}" in r.path)
            self.assertEqual([str(r) for r in log[hub_at:] if r.path_only == "/app-pricing.json"], [],
                             "the local login page was shown")
            for row in silent:
                self.assertEqual(site.reports(start, name=row, frame="top"), [], row)

            # ---- The member's clicks in frames, and what the main frame must still decide ----
            FW, FH, FY = 600, 200, 200
            click_frames = []
            for i, (kind, origin) in enumerate(FRAMES.items()):
                host = urlsplit(origin).hostname
                fill = "position:fixed;left:0;top:0;right:0;bottom:0;display:block;background:#def"
                svc.route(host, f"/c/{kind}", page(f"{kind}-link", extra=(
                    f'<a href="{AWAY}/d/{kind}-click" style="{fill}">in the frame</a>')))
                svc.route("cdn.example.net", f"/d/{kind}-click", page(f"{kind}-click-done", extra=(
                    f'<a href="https://www.example.org/top-{kind}" target="_top" style="{fill}">to the top</a>')))
                left = 12 + i * (FW + 20)
                click_frames.append(((left + FW // 2, FY + FH // 2), frame_tag(
                    f"{origin}/c/{kind}", f"position:fixed;left:{left}px;top:{FY}px;width:{FW}px;height:{FH}px")))
            svc.route("example.org", "/file.bin", Response(body=b"\0" * 2048, content_type="application/octet-stream"))
            # Frames of another origin whose script sets top.location on the member's click: the
            # main frame learns of it only when the address answers or fails.
            for name, url in [("download", "https://example.org/file.bin"), ("unreachable", f"{UNREACHABLE}/frame")]:
                svc.route("cdn.example.net", f"/top/{name}", page(f"top-{name}", extra=(
                    f'<div style="position:fixed;inset:0" onclick="top.location.href = \'{url}\'">{name}</div>')))
            svc.route("www.tirtapasarnusa.id", "/go-out", redirect("https://example.org/landing"))
            controls = [
                ("ping", "div", {}),
                ("script-out", "div", {"onclick": "location.href = 'https://example.org/script-out'"}),
                ("script-unreachable", "div", {"onclick": f"location.href = '{UNREACHABLE}/script'"}),
                ("command", "a", {"href": "https://tirtapasarnusa.id/__tpn_app_whats_new_ok__"}),
                ("redirect-out", "a", {"href": "https://www.tirtapasarnusa.id/go-out"}),
                ("blank", "div", {"onclick": "location.href = 'about:blank'"}),
            ]
            top_frames = "".join(frame_tag(f"{AWAY}/top/{name}", f"position:fixed;left:{left}px;top:420px;width:{FW}px;height:100px")
                                 for name, left in [("download", 12), ("unreachable", 12 + FW + 20)])
            hub = site.open_hub(page("hub", controls, extra="".join(f for _, f in click_frames) + top_frames))
            for name in [f"{kind}-link" for kind in FRAMES] + ["top-download", "top-unreachable"]:
                site.wait_report(0, name=name, ev="load")
            opened = []

            def expect_opened(url):
                wait_until(lambda: len(w.opened_urls()) > len(opened), 15, f"{url} to be handed out")
                self.assertEqual(w.opened_urls()[len(opened)], url)
                opened.append(url)

            def hub_stays():
                ping = click_reported(w, win, 0, "ping")
                self.assertEqual((ping["doc"], ping["frame"], ping["ov"]), (hub["doc"], "top", "false"))

            for i, kind in enumerate(FRAMES):
                (x, y), _ = click_frames[i]
                with self.subTest(f"{kind}: the member's click on a link in the frame"):
                    mark = svc.mark()
                    click_at(w, win, x, y)
                    r = site.wait_report(mark, name=f"{kind}-click-done", ev="load")
                    self.assertEqual(r["frame"], "sub")
                    self.assertTrue(holds_for(lambda: len(w.opened_urls()) == len(opened), 1.0), w.opened_urls())
                with self.subTest(f"{kind}: the member's click on the frame's target=_top link"):
                    mark = svc.mark()
                    click_at(w, win, x, y)
                    expect_opened(f"https://www.example.org/top-{kind}")
                    hub_stays()
                    self.assertEqual(svc.requests(path=f"/top-{kind}"), [])

            with self.subTest("a frame's script sets top.location to an outside download"):
                click_at(w, win, 12 + FW // 2, 470)
                expect_opened("https://example.org/file.bin")
                hub_stays()
                found = [f for _, _, fs in os.walk(w.env["HOME"]) for f in fs if f.startswith("file")]
                self.assertEqual(found, [], "the outside response was downloaded")
            with self.subTest("a frame's script sets top.location to an unreachable host"):
                click_at(w, win, 12 + FW + 20 + FW // 2, 470)
                expect_opened(f"{UNREACHABLE}/frame")
                hub_stays()

            # The main page's own navigations: decided before anything is sent.
            for key, url in [
                ("script-out", "https://example.org/script-out"),
                ("script-unreachable", f"{UNREACHABLE}/script"),
                ("command", None),
                ("redirect-out", "https://example.org/landing"),
                ("blank", None),
            ]:
                with self.subTest(f"main page: {key}"):
                    mark = svc.mark()
                    click(w, win, [k for k, _, _ in controls].index(key))
                    if url:
                        expect_opened(url)
                    else:
                        self.assertTrue(holds_for(lambda: len(w.opened_urls()) == len(opened), 1.0))
                    hub_stays()
                    others = [str(r) for r in svc.requests()[mark:] if r.path_only != "/report"]
                    self.assertEqual(others, ["GET https://www.tirtapasarnusa.id/go-out"] if key == "redirect-out" else [])

            self.assertEqual(w.opened_urls(), opened)
            self.assertTrue(client.running())
            site.keep_log()

    def test_a_frame_never_starts_the_google_sign_in_but_the_main_frame_does(self):
        sign_in = "https://www.tirtapasarnusa.id/auth/google"
        with World("frames_sign_in") as w:
            site = Site(w)
            svc = w.service
            issued, completions, ad = {}, [], {"go": False}

            def google(req):
                q = dict(parse_qsl(urlsplit(req.path).query, keep_blank_values=True))
                if "app" not in q:  # reached without a hand-off: the service's own sign-in page
                    return page("google-in-window")
                code = f"code-{len(issued) + 1}"
                issued[code] = q.get("cc")
                return Response(status=302, headers=[("Location", "tpn-app://auth?code=" + quote(code))])

            def complete(req):
                completions.append(dict(parse_qsl(urlsplit(req.path).query, keep_blank_values=True)))
                return page("signed-in")

            svc.route("www.tirtapasarnusa.id", "/auth/google", google)
            svc.route("www.tirtapasarnusa.id", "/auth/app", complete)
            # An ad frame that, once let go, sets top.location to the sign-in start five times.
            svc.route("cdn.example.net", "/ad-go", lambda req: Response(status=200 if ad["go"] else 404))
            # The ad also has a target=_blank link to the sign-in start and a cell whose click
            # asks for a new window there (window.open): the member clicks both.
            ad_controls = [("ad-blank", "a", {"href": sign_in + "?via=ad-blank", "target": "_blank"}),
                           ("ad-open", "div", {"onclick": f"window.open('{sign_in}?via=ad-open')"})]
            svc.route("cdn.example.net", "/ad", page("ad", ad_controls, extra=script(
                "var n = 0; var t = setInterval(function () {"
                "  fetch('/ad-go', {cache: 'no-store'}).then(function (r) {"
                "    if (!r.ok || n >= 5) return;"
                f"    n += 1; top.location = '{sign_in}?n=' + n;"
                "    if (n === 5) clearInterval(t);"
                "  }).catch(function () {});"
                "}, 400);", 100)))
            controls = [("google", "a", {"href": sign_in + "?via=click"}), ("ping", "div", {}),
                        ("google-open", "div", {"onclick": f"window.open('{sign_in}?via=open')"})]
            AD_LEFT, AD_TOP = 12, 300
            client, win = w.launch()
            hub = site.open_hub(page("hub", controls, extra=frame_tag(
                "https://cdn.example.net/ad", f"position:fixed;left:{AD_LEFT}px;top:{AD_TOP}px;width:700px;height:100px")))
            site.wait_report(0, name="ad", ev="load")

            def expect_hand_off(via):
                """The hand-off the client makes next, after those in `handed`."""
                url = wait_until(lambda: w.opened_urls()[len(handed):], 20, f"the hand-off ({via})")[0]
                handed.append(url)
                parts = urlsplit(url)
                self.assertEqual(f"{parts.scheme}://{parts.netloc}{parts.path}", sign_in, url)
                pairs = parse_qsl(parts.query, keep_blank_values=True)
                self.assertEqual(pairs[0], ("via", via), url)
                self.assertEqual([n for n, _ in pairs], ["via", "app", "cc"], url)
                return url, pairs[2][1]

            # The main page's own window.open, and then the member's click in the main frame,
            # hand the sign-in to the browser; the second hand-off is the one in progress.
            handed = []
            click(w, win, 2)
            expect_hand_off("open")
            click(w, win, 0)
            hand_off, cc = expect_hand_off("click")
            self.assertEqual(svc.requests(path="/auth/google"), [], "the window loaded the sign-in start")

            # The ad frame's top.location to the sign-in start, again and again: nothing opens, the
            # window stays, and the sign-in in progress is kept.
            mark = svc.mark()
            ad["go"] = True
            wait_until(lambda: len([r for r in svc.requests()[mark:] if r.path_only == "/auth/google"]) == 5,
                       40, "the ad frame's five navigations")
            self.assertTrue(holds_for(lambda: w.opened_urls() == handed, 1.5), w.opened_urls())
            ping = click_reported(w, win, 1, "ping")
            self.assertEqual((ping["doc"], ping["frame"]), (hub["doc"], "top"))
            self.assertEqual(site.reports(mark, name="google-in-window"), [])

            # The member's clicks in the ad: its target=_blank link and its window.open ask for
            # a new window at the sign-in start. Nothing opens, the window stays and nothing asks for the sign-in start.
            for i, key in enumerate(k for k, _, _ in ad_controls):
                with self.subTest(f"the ad's {key}"):
                    mark = svc.mark()
                    _, (x, y) = cell(i)
                    click_at(w, win, AD_LEFT + 1 + x, AD_TOP + 1 + y)
                    site.wait_report(mark, name="ad", ev="click", k=key)
                    self.assertTrue(holds_for(lambda: w.opened_urls() == handed, 1.5), w.opened_urls())
                    ping = click_reported(w, win, 1, "ping")
                    self.assertEqual((ping["doc"], ping["frame"]), (hub["doc"], "top"))
                    self.assertEqual([str(r) for r in svc.requests()[mark:] if r.path_only == "/auth/google"], [])

            # The browser finishes that sign-in: the link brings back the verifier that matches
            # the first challenge.
            link = browser_fetch(hand_off)
            self.assertEqual(link, "tpn-app://auth?code=code-1")
            mark = svc.mark()
            second = w.start_client(link)
            self.assertEqual(second.wait(20), 0, second.stderr())
            wait_until(lambda: completions, 30, "the sign-in completion")
            self.assertEqual(completions[0]["code"], "code-1")
            verifier = completions[0]["v"]
            digest = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
            self.assertEqual(digest, cc)
            self.assertEqual(w.opened_urls(), handed)
            self.assertTrue(client.running())
            site.keep_log()


if __name__ == "__main__":
    unittest.main()
