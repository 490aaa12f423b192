"""The client's own login page in its real window: how it looks in both themes, the theme switch
and what it remembers, the form it posts to the member host, the price document it reads from
the member host across origins, and the two embedded files as the web view gets them.

The page keeps its preferences and the last price document in the local storage of the asset
origin; the web view writes that storage to an SQLite file in the client's data folder, which the
cases read from outside to learn what the page did. Screenshots of the window are kept in the
artifacts folder for a person to look at."""

import glob
import json
import os
import shutil
import sqlite3
import subprocess
import tempfile
import unittest
from urllib.parse import parse_qs

from tpn_e2e import (MEMBER_HOST, MEMBER_LOGIN_PATH, Response, World, client_version, holds_for, html, redirect,
                     wait_until)

ASSET_ORIGIN = "tpn-asset://localhost"
WEBUI = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "webui"))
PRICING_PATH = "/app-pricing.json"

# Page background (--bg) of each theme, as the screenshot shows it far from the top glow.
BACKGROUND = {"dark": (0x05, 0x08, 0x0F), "light": (0xF5, 0xF7, 0xFB)}

PRICES = {
    "trialDays": 14,
    "sale": {"name": "Kemerdekaan", "percent": 17, "state": "scheduled", "startsAt": "2026-08-16T17:00:00Z"},
    "groups": [
        {"title": "VIP Saham", "items": [
            {"duration": "1 bulan", "price": 149000, "originalPrice": 149000, "perMonth": 149000},
            {"duration": "3 bulan", "price": 399000, "originalPrice": 447000, "perMonth": 133000},
            {"duration": "12 bulan", "popular": True, "price": 1299000, "originalPrice": 1788000,
             "perMonth": 108250},
        ]},
        {"title": "VIP Saham + Kelas", "items": [
            {"duration": "6 bulan", "price": 999000, "originalPrice": 1194000, "perMonth": 166500},
        ]},
    ],
}


def pricing(doc, allow_origin=ASSET_ORIGIN):
    """The member host's price document, readable from `allow_origin` (None: no CORS header)."""
    headers = [("Access-Control-Allow-Origin", allow_origin)] if allow_origin is not None else []
    return Response(body=json.dumps(doc), content_type="application/json", headers=headers)


def page_storage(w):
    """The asset origin's local storage as the web view keeps it on disk: {key: value}. Read
    from a copy, so the running client's database is never touched."""
    files = glob.glob(os.path.join(w.data_dir, "localstorage", "tpn-asset_localhost_*.localstorage"))
    if not files:
        return {}
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "page.localstorage")
        try:
            shutil.copyfile(files[0], copy)
            if os.path.exists(files[0] + "-wal"):
                shutil.copyfile(files[0] + "-wal", copy + "-wal")
            with sqlite3.connect(copy) as db:
                rows = db.execute("select key, value from ItemTable").fetchall()
        except (OSError, sqlite3.Error):
            return {}  # caught mid-write; the caller asks again
    return {k: bytes(v).decode("utf-16-le") for k, v in rows}


def stored(w, key, value, timeout=30):
    wait_until(lambda: page_storage(w).get(key) == value, timeout, f"the page to store {key}={value!r}")


def window_shot(w, win, path):
    """A screenshot of the window's inner area (the web view) only."""
    g = w.x.geometry(win)
    full = path + ".full.png"
    w.x.screenshot(full)
    subprocess.run(["convert", full, "-crop", f"{g.width}x{g.height}+{g.x}+{g.y}", "+repage", path],
                   check=True, capture_output=True)
    os.remove(full)
    return path


def painted(path):
    """False for the empty window that shows before the web view's first paint: one flat colour."""
    out = subprocess.run(["convert", path, "-colorspace", "Gray", "-format", "%[fx:standard_deviation]", "info:"],
                         check=True, capture_output=True, text=True).stdout
    return float(out) > 0.01


# A text caret is at most a couple of pixels wide and one line high; the corners of rounded
# boxes may be smoothed a little differently from one paint to the next.
CARET_PIXELS = 64


def settled_shot(w, win, path, timeout=15):
    """A window screenshot taken once the web view has painted and two shots in a row agree
    (transitions and overlays are over); a blinking caret is the one thing allowed to differ."""
    wait_until(lambda: painted(window_shot(w, win, path)), timeout, f"the web view to paint ({path})", interval=0.3)
    last = window_shot(w, win, path + ".prev.png")

    def same():
        nonlocal last
        window_shot(w, win, path)
        ok = differing_pixels(last, path) <= CARET_PIXELS
        shutil.copyfile(path, last)
        return ok

    wait_until(same, timeout, f"the window to stop changing ({path})", interval=0.4)
    os.remove(last)
    return path


def differing_pixels(a, b, fuzz="10%"):
    """How many pixels differ by more than `fuzz`. Two paints of the same page in the same
    window differ by a few levels at the edges of text and shadows; a changed text, colour or
    layout differs by far more."""
    p = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz, a, b, "null:"], capture_output=True, text=True)
    if p.returncode > 1:
        raise AssertionError(f"compare {a} {b}: {p.stderr}")
    return int(float(p.stderr.split()[0]))


def peak_error(a, b):
    """The largest difference of any channel of any pixel, 0..255."""
    p = subprocess.run(["compare", "-metric", "PAE", a, b, "null:"], capture_output=True, text=True)
    if p.returncode > 1:
        raise AssertionError(f"compare {a} {b}: {p.stderr}")
    return round(float(p.stderr.split("(")[1].rstrip(")")) * 255)


def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-crop", f"1x1+{x}+{y}", "+repage", "-depth", "8", "txt:-"],
                         check=True, capture_output=True, text=True).stdout
    hexa = out.strip().splitlines()[-1].split("#")[1][:6]
    return tuple(int(hexa[i:i + 2], 16) for i in (0, 2, 4))


def theme_of(path):
    """Which theme's background the page shows, judged at its bottom-left corner."""
    w, h = map(int, subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True,
                                   text=True).stdout.split())
    px = pixel(path, 8, h - 8)
    for name, rgb in BACKGROUND.items():
        if all(abs(a - b) <= 3 for a, b in zip(px, rgb)):
            return name
    return px


def mouse(w, *actions):
    """xdotool pointer actions relative to the window, e.g. ("mousemove", "--window", win, 10, 10)."""
    args = ["xdotool"]
    for a in actions:
        args += [str(x) for x in a]
    subprocess.run(args, env=w.env, check=True, capture_output=True, timeout=20)


def scroll(w, win, down, clicks=10):
    mouse(w, ("mousemove", "--window", win, 120, 500), ("click", "--repeat", clicks, "--delay", 40,
                                                             5 if down else 4))


def scrolled(w, win, before, path, timeout=15):
    """Waits until the settled window differs from the screenshot `before` by far more than a
    repaint does: the wheel's scroll has been taken and has ended (the web view may take it a
    while after the clicks were sent)."""
    wait_until(lambda: differing_pixels(before, settled_shot(w, win, path)) > 10000, timeout,
               f"the page to scroll away from {before} ({path})")


def focused(w, win):
    wait_until(lambda: w.x.active_window() == win, 30, "the window to have the focus")


def login_post(req):
    """The posted form's fields; fails unless the body is form-encoded."""
    return req.headers.get("content-type", ""), parse_qs(req.body.decode("ascii"), keep_blank_values=True,
                                                         strict_parsing=True)


class LoginPage(unittest.TestCase):
    def test_themes_sign_in_and_what_the_page_remembers(self):
        """Dark at first start with the member host's prices; the theme switch turns the page
        light and keeps that for the next start; the typed e-mail and password reach the member
        host form-encoded from the asset origin; the next start fills in the e-mail."""
        email, password = "anggota+uji@example.org", "Rahasia 1&2=3%"
        with World("login_page") as w:
            w.service.route(MEMBER_HOST, PRICING_PATH, pricing(PRICES))
            w.service.route(MEMBER_HOST, MEMBER_LOGIN_PATH, html("<h1>Area member</h1>", title="Area member"))
            body = json.dumps(PRICES)

            # First start: dark by default; the prices arrive and are shown, then kept.
            client, win = w.launch()
            g = w.x.geometry(win)
            self.assertEqual((g.width, g.height), (1360, 860))
            focused(w, win)
            req = w.service.wait_for(host=MEMBER_HOST, path=PRICING_PATH)
            self.assertEqual(req.headers.get("origin"), ASSET_ORIGIN)
            stored(w, "tpnAppPricing", body)
            dark = settled_shot(w, win, w.artifact("-dark.png"))
            self.assertEqual(theme_of(dark), "dark")
            # Only a shown price section makes the page taller than the window.
            scroll(w, win, down=True)
            scrolled(w, win, dark, w.artifact("-dark-prices.png"))
            scroll(w, win, down=False)
            # The wheel scrolls smoothly: click once the top bar is back in place.
            scrolled(w, win, w.artifact("-dark-prices.png"), w.artifact("-dark-top.png"))

            # The theme switch, at the top bar's right end, clicked as a user does.
            mouse(w, ("mousemove", "--window", win, g.width - 60, 32), ("click", 1),
                  ("mousemove", "--window", win, g.width // 2, g.height - 4))
            stored(w, "theme", "light")
            # The choice is stored as the page switches; the picture follows.
            light = w.artifact("-light.png")
            wait_until(lambda: theme_of(settled_shot(w, win, light)) == "light", 15,
                       f"the page to turn light ({light})")
            scroll(w, win, down=True)
            scrolled(w, win, light, w.artifact("-light-prices.png"))
            self.assertEqual(w.close_and_wait(client, win), 0)

            # Second start: light from the stored choice; the kept prices are shown again
            # even though the member host now fails.
            w.service.route(MEMBER_HOST, PRICING_PATH, Response(status=503))
            mark = w.service.mark()
            client, win = w.launch()
            focused(w, win)
            w.service.wait_for(host=MEMBER_HOST, path=PRICING_PATH, since=mark)
            self.assertEqual(theme_of(settled_shot(w, win, w.artifact("-light-second-start.png"))), "light")
            post = w.sign_in_on_login_page(win, email, password)
            content_type, fields = login_post(post)
            self.assertTrue(content_type.startswith("application/x-www-form-urlencoded"), content_type)
            self.assertEqual(fields, {"email": [email], "password": [password]})
            self.assertEqual(post.headers.get("origin"), ASSET_ORIGIN)
            self.assertEqual(post.scheme, "https")
            stored(w, "tpnLastEmail", email)
            self.assertEqual(page_storage(w).get("tpnAppPricing"), body)  # a failed fetch keeps the copy
            self.assertNotIn(password, "".join(page_storage(w).values()))
            self.assertEqual(w.close_and_wait(client, win), 0)

            # Third start: the e-mail is filled in and the password field has the focus, so
            # typing the password and Return signs in. The page asks for the prices right after
            # it has put the focus there.
            started = w.service.mark()
            client, win = w.launch()
            focused(w, win)
            w.service.wait_for(host=MEMBER_HOST, path=PRICING_PATH, since=started)
            settled_shot(w, win, w.artifact("-returning.png"))
            mark = w.service.mark()
            w.x.type("kata sandi")
            w.x.key("Return")
            post = w.service.wait_for(host=MEMBER_HOST, path=MEMBER_LOGIN_PATH, method="POST", since=mark)
            self.assertEqual(login_post(post)[1], {"email": [email], "password": ["kata sandi"]})
            self.assertEqual(w.close_and_wait(client, win), 0)

    def test_price_document_is_read_only_with_a_cors_answer_for_the_asset_origin(self):
        """The page fetches from the member host as the asset origin; the web view lets it read
        the answer when the member host allows that origin exactly or any origin, and not when
        the header is missing or names another origin. A document read is kept in storage."""
        cases = [  # (Access-Control-Allow-Origin, the page may read the answer)
            (ASSET_ORIGIN, True),
            (None, False),
            ("null", False),
            ("https://vip.tirtapasarnusa.id", False),
            ("*", True),
        ]
        with World("login_page_cors") as w:
            kept = None
            for i, (allow, readable) in enumerate(cases):
                with self.subTest(allow_origin=allow):
                    doc = dict(PRICES, trialDays=20 + i)
                    w.service.route(MEMBER_HOST, PRICING_PATH, pricing(doc, allow))
                    mark = w.service.mark()
                    client, win = w.launch()
                    req = w.service.wait_for(host=MEMBER_HOST, path=PRICING_PATH, since=mark)
                    self.assertEqual(req.headers.get("origin"), ASSET_ORIGIN)
                    self.assertEqual(req.method, "GET")
                    if readable:
                        kept = json.dumps(doc)
                        stored(w, "tpnAppPricing", kept)
                    else:
                        # ({} is a copy caught mid-write.)
                        self.assertTrue(holds_for(lambda: page_storage(w).get("tpnAppPricing", kept) == kept, 3),
                                        f"the page read a document the member host did not share: "
                                        f"{page_storage(w).get('tpnAppPricing')}")
                    self.assertEqual(w.close_and_wait(client, win), 0)

    def test_embedded_files_reach_the_web_view_unchanged(self):
        """A service page cannot read the client's files (they are another origin), so the check
        is what the window shows: the login page as the client serves it looks exactly like the
        same bytes from webui/ served by the member host, in the same window; and the logo,
        opened on its own, has exactly the pixels of webui/logo.png."""
        with open(os.path.join(WEBUI, "login.html"), "rb") as f:
            page = f.read()
        with open(os.path.join(WEBUI, "logo.png"), "rb") as f:
            logo = f.read()
        visits = []

        def overview(req):
            visits.append(req)
            if len(visits) == 1:
                return redirect(f"https://{MEMBER_HOST}/copy/seen")
            return html(f"<script>location.href = '{ASSET_ORIGIN}/logo.png';</script>")

        with World("login_page_assets") as w:
            # The member host's pages get the what's-new panel until its origin has stored the
            # running version: store it first, so the copy shows the page alone.
            w.service.route(MEMBER_HOST, "/copy/seen", html(
                f"<script>localStorage.setItem('tpnAppSeenVersion', '{client_version()}');"
                "location.replace('/copy/login.html');</script>"))
            w.service.route(MEMBER_HOST, "/copy/login.html", Response(body=page))
            w.service.route(MEMBER_HOST, "/copy/logo.png", Response(body=logo, content_type="image/png"))
            w.service.route(MEMBER_HOST, "/overview", overview)
            client, win = w.launch()
            focused(w, win)
            # The page asks for the prices once it has focused its e-mail field, where the
            # Tab keys below start.
            w.service.wait_for(host=MEMBER_HOST, path=PRICING_PATH)
            served = settled_shot(w, win, w.artifact("-served.png"))

            # "Coba chart gratis tanpa login" is the sixth stop of the tab order from the e-mail field.
            copy_started = w.service.mark()
            w.x.key(*["Tab"] * 5, "Return")
            w.service.wait_for(host=MEMBER_HOST, path="/copy/logo.png")
            # The copy asks for the prices too, once it has focused its e-mail field.
            w.service.wait_for(host=MEMBER_HOST, path=PRICING_PATH, since=copy_started)
            copy = settled_shot(w, win, w.artifact("-copy.png"))
            self.assertLessEqual(differing_pixels(served, copy), CARET_PIXELS,
                                 f"the login page as served differs from webui/login.html: {served} {copy}")

            w.x.key(*["Tab"] * 5, "Return")
            wait_until(lambda: len(visits) == 2, 15, "the second visit of /overview")
            shot = w.artifact("-logo.png")
            g = w.x.geometry(win)
            tmp = tempfile.mkdtemp(dir=w.root)
            expected, got = os.path.join(tmp, "expected.png"), os.path.join(tmp, "got.png")
            subprocess.run(["convert", "-size", "480x219", "xc:white", os.path.join(WEBUI, "logo.png"), "-composite",
                            expected], check=True, capture_output=True)

            def logo_shown():
                window_shot(w, win, shot)
                subprocess.run(["convert", shot, "-crop", f"480x219+{(g.width - 480) // 2}+0", "+repage", got],
                               check=True, capture_output=True)
                return peak_error(expected, got) <= 1  # compositing over white rounds by one level

            wait_until(logo_shown, 15, f"the window to show webui/logo.png at its own size ({shot})")
            self.assertEqual(w.close_and_wait(client, win), 0)


if __name__ == "__main__":
    unittest.main()
