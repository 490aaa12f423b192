"""Google sign-in through the system browser and back through a "tpn-app" link.

The fake service plays the community's sign-in: its login page has a Google button linking to
"/auth/google"; the client hands that to the fake system browser with "app=1" and a code
challenge "cc"; the test, acting as that browser, fetches the hand-off address from the service,
which answers with a redirect to "tpn-app://auth?code=..."; the test then starts the client the
way the desktop does for that scheme, from the Exec line of the desktop entry the client
registered itself (or with `gio open`, through the registered association). The running window
must come forward and load the service's "/auth/app" with the same code and the verifier "v",
whose SHA-256 must match the challenge (S256). Links that are not a usable sign-in only bring the
window forward, or load the retry address "/login?e=app_login".
"""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import threading
import time
import unittest
from urllib.parse import parse_qsl, quote, urlsplit

from tpn_e2e import (APP_ID, MEMBER_HOST, TITLE, Response, World, holds_for, html, namespace_processes,
                     process_alive, process_name, wait_until)
from tpn_e2e.browser import browser_fetch
from tpn_e2e.world import SYSTEM_PYTHON

SERVICE = f"https://{MEMBER_HOST}"
RETRY_PATH = "/login?e=app_login"
MEMBER_LOGIN = "/login?app=1"
B64URL_43 = re.compile(r"^[A-Za-z0-9_-]{43}$")
# A code as awkward as a real one can get: every character that means something in a query or
# a URL, a blank, a literal percent escape, and text outside ASCII (two-, three- and four-byte).
AWKWARD_CODE = "4/0Ab&x=1+2#frag ?%41;ü€😀"

# The service's own login page: one link, filling the window, to the relative sign-in address; it
# tells the service when it has finished loading, so a click never lands on the page before it.
LOGIN_PAGE = """<style>html,body{margin:0;height:100%}
#google{position:fixed;inset:0;display:flex;align-items:center;justify-content:center;
font:40px sans-serif;background:#fff;color:#1f2937}</style>
<a id="google" href="/auth/google">Masuk dengan Google</a>
<script>addEventListener('load', function () { fetch('/ready'); });</script>"""


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


class SignInService:
    """The service side of the Google sign-in on the member host.

    /login           the member area for a signed-in member, otherwise the login page above
    /auth/google     (reached by the system browser) remembers "cc", issues a code and redirects
                     to the "tpn-app" link
    /auth/app        checks the code and base64url(SHA-256(v)) == cc, then signs the member in
                     with a persistent `tpn_vip_sid` and sends the window to the member area
    """

    def __init__(self, w):
        self.w = w
        self._lock = threading.Lock()
        self.codes = []  # codes to hand out, in order; afterwards "code-N"
        self.issued = {}  # code -> the challenge the hand-off carried
        self.completions = []  # (code, v, signed in) per /auth/app request
        self.sessions = set()
        svc = w.service
        svc.route(MEMBER_HOST, "/login", self._login)
        svc.route(MEMBER_HOST, "/ready", Response(status=204))
        svc.route(MEMBER_HOST, "/auth/google", self._google)
        svc.route(MEMBER_HOST, "/auth/app", self._complete)

    def _session(self, req):
        for part in req.headers.get("cookie", "").split(";"):
            name, _, value = part.strip().partition("=")
            if name == "tpn_vip_sid" and value in self.sessions:
                return value
        return None

    def _login(self, req):
        if req.method == "GET" and self._session(req):
            return html("<h1>Area member</h1>", title="Area member")
        return html(LOGIN_PAGE, title="Masuk")

    def _google(self, req):
        q = parse_qsl(urlsplit(req.path).query, keep_blank_values=True)
        with self._lock:
            code = self.codes.pop(0) if self.codes else f"code-{len(self.issued) + 1}"
            self.issued[code] = dict(q).get("cc")
        return Response(status=302, headers=[("Location", "tpn-app://auth?code=" + quote(code, safe=""))])

    def _complete(self, req):
        q = dict(parse_qsl(urlsplit(req.path).query, keep_blank_values=True))
        code, v = q.get("code"), q.get("v", "")
        with self._lock:
            cc = self.issued.pop(code, None)  # a code is good once
            ok = cc is not None and b64url(hashlib.sha256(v.encode()).digest()) == cc
            self.completions.append((code, v, ok))
            if not ok:
                return html("<h1>Login gagal</h1>", status=400)
            sid = f"sid-{len(self.sessions) + 1}"
            self.sessions.add(sid)
        return Response(status=303, headers=[
            ("Location", MEMBER_LOGIN),
            ("Set-Cookie", f"tpn_vip_sid={sid}; Path=/; Max-Age=2592000; Secure; HttpOnly; SameSite=Lax")])


# The desktop's side ------------------------------------------------------------------------------
def desktop_exec_argv(entry_text, url):
    """The command line that a desktop entry's Exec key gives for opening `url`, following the
    freedesktop.org desktop entry format: string escapes first, then the argument quoting, then
    the field codes (%u/%U is the URL as one argument, %% a literal percent sign)."""
    group, raw = None, None
    for line in entry_text.splitlines():
        s = line.strip()
        if s.startswith("["):
            group = s
        elif group == "[Desktop Entry]" and "=" in s and s.split("=", 1)[0].strip() == "Exec":
            raw = s.split("=", 1)[1].lstrip()
    if raw is None:
        raise AssertionError(f"no Exec key in the desktop entry:\n{entry_text}")
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    text, i = "", 0
    while i < len(raw):
        if raw[i] == "\\" and i + 1 < len(raw):
            text += escapes.get(raw[i + 1], "\\" + raw[i + 1])
            i += 2
        else:
            text += raw[i]
            i += 1
    tokens, cur, quoted, i = [], None, False, 0
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
                cur += text[i + 1]
                i += 1
            elif c == '"':
                quoted = False
            else:
                cur += c
        elif c == " ":
            if cur is not None:
                tokens.append(cur)
            cur = None
        elif c == '"':
            quoted, cur = True, cur or ""
        else:
            cur = (cur or "") + c
        i += 1
    if quoted:
        raise AssertionError(f"unterminated quote in Exec={raw}")
    if cur is not None:
        tokens.append(cur)
    argv = []
    for t in tokens:
        if t in ("%u", "%U"):
            argv.append(url)
            continue
        out, k = "", 0
        while k < len(t):
            if t[k] == "%":
                if t[k + 1:k + 2] != "%":
                    raise AssertionError(f"unexpected field code in Exec argument {t!r}")
                out += "%"
                k += 2
            else:
                out += t[k]
                k += 1
        argv.append(out)
    return argv


def registered_entry(w):
    """The text of the desktop entry that the client registered for "tpn-app"."""
    path = os.path.join(w.env["XDG_DATA_HOME"], "applications", APP_ID + ".desktop")
    wait_until(lambda: os.path.exists(path), 15, "the client to register its desktop entry")
    with open(path) as f:
        return f.read()


def start_from_entry(w, entry, link):
    """Starts the program for `link` exactly as the registered entry says (a second start)."""
    return w.start(desktop_exec_argv(entry, link), name="second")


# What the desktop's launcher does for the application: GIO looks its entry up by name (the
# user's data folder first, then XDG_DATA_DIRS) and starts it.
LAUNCH_BY_ID = """import sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
app = Gio.DesktopAppInfo.new(sys.argv[1])
sys.exit(0 if app is not None and app.launch([], None) else 1)
"""


def desktop_start(w, link=None):
    """Starts the client as the desktop does, from the launcher or, for `link`, by opening it
    with the scheme's handler (gio open); returns its window and the process that shows it. The
    client keeps the output it is given: a log file, not a pipe that would hold this call."""
    argv = ["gio", "open", link] if link else [SYSTEM_PYTHON, "-c", LAUNCH_BY_ID, APP_ID + ".desktop"]
    with open(os.path.join(w.root, "logs", "desktop-start.err"), "a+") as err:
        started = subprocess.run(argv, env=w.env, timeout=30, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=err)
        err.seek(0)
        assert started.returncode == 0, f"{argv} failed: {err.read()}"
    win = w.x.wait_window(TITLE, timeout=60)
    return win, w.x.pid(win)


def close_started(w, win, pid):
    """Closes a window of desktop_start() as a user would, and waits for its process to end."""
    w.x.close(win)
    wait_until(lambda: not process_alive(pid), 20, "the client to end")


def program_of(pid):
    """The executable that the process `pid` runs."""
    return os.readlink(f"/proc/{pid}/exe")


# The window ----------------------------------------------------------------------------------------
def minimise(w, win):
    wait_until(lambda: w.x.active_window() == win, 20, "the window to have the focus before minimising")
    w.x.minimize(win)
    wait_until(lambda: w.x.is_minimized(win), 20, "the window to be minimised")
    wait_until(lambda: w.x.active_window() != win, 20, "the minimised window to lose the focus")


def wait_forward(w, win):
    wait_until(lambda: not w.x.is_minimized(win), 20, "the window to be unminimised")
    wait_until(lambda: w.x.active_window() == win, 20, "the window to have the focus again")
    assert w.x.geometry(win).mapped


def wait_login_page_ready(w, since):
    w.service.wait_for(host=MEMBER_HOST, path="/ready", since=since)


def press_google_button(w, win, since):
    """Clicks the service page's Google button as a user does; returns the hand-off address the
    system browser received. Waits for the page to have loaded (`since`: a log mark before it)."""
    wait_login_page_ready(w, since)
    opened = len(w.opened_urls())
    wait_until(lambda: w.x.active_window() == win, 20, "the window to have the focus before the click")
    for attempt in range(3):
        g = w.x.geometry(win)
        w.x._run("xdotool", "mousemove", "--sync", str(g.x + g.width // 2), str(g.y + g.height // 2), "click", "1")
        try:
            wait_until(lambda: w.opened_urls()[opened:], 15, "the hand-off")
        except AssertionError:
            continue
        if attempt:
            time.sleep(1)  # a late answer to an earlier click would replace the pending login
        return w.opened_urls()[-1]
    raise AssertionError(f"the Google button never reached the system browser; log:\n{w.service.describe()}")


def check_hand_off(test, url):
    """The hand-off address: the same sign-in address plus app=1 and a 43-character challenge."""
    parts = urlsplit(url)
    test.assertEqual((parts.scheme, parts.netloc, parts.path), ("https", MEMBER_HOST, "/auth/google"), url)
    pairs = parse_qsl(parts.query, keep_blank_values=True)
    test.assertEqual([n for n, _ in pairs], ["app", "cc"], url)
    test.assertEqual(pairs[0][1], "1")
    test.assertRegex(pairs[1][1], B64URL_43)
    return pairs[1][1]


def stored_session(w):
    """The persistent `tpn_vip_sid` cookie in the client's store: (value, seconds to expiry)."""
    rows = w.cookie_rows("select value, expiry from moz_cookies where name = 'tpn_vip_sid' and host = ?",
                         (MEMBER_HOST,))
    return (rows[0][0], rows[0][1] - time.time()) if rows else None


def web_processes():
    """Ids of the live WebKit web-content processes in the test namespace."""
    return {p for p in namespace_processes() if (process_name(p) or "").startswith("WebKitWebProces")}


def navigation_requests(w, since):
    """What the client asked the service for after the log mark `since` (besides icons)."""
    # The update check asks for the manifest on its own schedule, whatever the window does.
    return [r for r in w.service.requests()[since:]
            if r.path_only not in ("/favicon.ico", "/desktop/latest.json")]


class DeepLink(unittest.TestCase):
    def _complete_sign_in(self, w, svc, win, entry, since):
        """Google button → hand-off → service → "tpn-app" link through the registered entry →
        the window loads /auth/app and the service signs the member in. Returns the link and the
        /auth/app request."""
        hand_off = press_google_button(w, win, since)
        cc = check_hand_off(self, hand_off)
        # Handed over with a startup id made from the click, so the browser may come to the front.
        self.assertEqual(w.launches("browser")[-1][0], hand_off)
        self.assertRegex(w.launches("browser")[-1][1] or "", r"_TIME[1-9][0-9]*$")
        # The window handed the address over instead of loading it.
        self.assertEqual(w.service.requests(path="/auth/google"), [])
        link = browser_fetch(hand_off)
        self.assertTrue(link.startswith("tpn-app://auth?code="), link)
        code = next(c for c, challenge in svc.issued.items() if challenge == cc)

        minimise(w, win)
        mark = w.service.mark()
        second = start_from_entry(w, entry, link)
        self.assertEqual(second.wait(20), 0, second.stderr())
        req = w.service.wait_for(host=MEMBER_HOST, path="/auth/app", since=mark)
        wait_forward(w, win)
        self.assertEqual(req.scheme, "https")
        pairs = parse_qsl(urlsplit(req.path).query, keep_blank_values=True)
        self.assertEqual([n for n, _ in pairs], ["code", "v"], req.path)
        self.assertEqual(pairs[0][1], code, req.path)
        self.assertRegex(pairs[1][1], B64URL_43)
        self.assertIn((code, pairs[1][1], True), svc.completions, "the service refused the verifier")
        return link, req

    def test_google_sign_in_round_trip_and_next_start(self):
        with World("deep_link_round_trip") as w:
            svc = SignInService(w)
            svc.codes.append(AWKWARD_CODE)
            # The client runs from a folder whose name needs quoting in the desktop entry.
            folder = os.path.join(w.root, "Aplikasi TPN 100%")
            os.makedirs(folder)
            exe = os.path.join(folder, "tpn-desktop")
            shutil.copy2(w.client_path, exe)
            client = w.start([exe], name="client")
            win = w.client_window(client)
            entry = registered_entry(w)
            # A path with "%" in it is started through env (see the percent-folder case).
            self.assertEqual(desktop_exec_argv(entry, "tpn-app://x")[:2], ["env", exe], entry)

            # The member signs in with a wrong password; the service's login page offers Google.
            mark = w.service.mark()
            w.sign_in_on_login_page(win, "anggota@example.org", "salah")
            link, done = self._complete_sign_in(w, svc, win, entry, mark)
            self.assertIn("%26", link)  # the code came percent-encoded ...
            self.assertEqual(svc.completions[-1][0], AWKWARD_CODE)  # ... and went on unchanged
            self.assertEqual(urlsplit(done.path).query.count("&"), 1, done.path)

            # Signed in: the window goes on to the member area, and the cookie is kept on disk.
            member = w.service.wait_for(host=MEMBER_HOST, path=MEMBER_LOGIN, method="GET",
                                        pred=lambda r: "tpn_vip_sid=sid-1" in r.headers.get("cookie", ""))
            self.assertGreater(member.at, done.at)
            stored = wait_until(lambda: stored_session(w), 15, "the sign-in cookie in the client's store")
            self.assertEqual(stored[0], "sid-1")
            self.assertGreater(stored[1], 86400)

            # The pending login went with that link: the same link again gets the retry address.
            mark = w.service.mark()
            again = start_from_entry(w, entry, link)
            self.assertEqual(again.wait(20), 0, again.stderr())
            w.service.wait_for(host=MEMBER_HOST, path=RETRY_PATH, method="GET", since=mark)
            self.assertTrue(holds_for(lambda: not w.service.requests(path="/auth/app")[1:], 2))
            self.assertEqual(w.close_and_wait(client, win), 0)

            # The next start goes straight to the member area.
            mark = w.service.mark()
            client = w.start([exe], name="client")
            win = w.client_window(client)
            w.service.wait_for(host=MEMBER_HOST, path=MEMBER_LOGIN, method="GET", since=mark,
                               pred=lambda r: "tpn_vip_sid=sid-1" in r.headers.get("cookie", ""))
            self.assertEqual([r.path for r in w.service.requests()[mark:] if r.path_only == "/login"], [MEMBER_LOGIN])
            self.assertEqual(w.close_and_wait(client, win), 0)

    def test_desktop_opens_links_for_a_client_in_a_folder_with_a_percent_sign(self):
        """The entry writes the "%" of the path as "%%", as the desktop entry format asks; GIO
        looks for the program named first in Exec before it expands "%%", so the client names
        env first for such a path, and the link still reaches it."""
        with World("deep_link_percent_folder") as w:
            SignInService(w)
            folder = os.path.join(w.root, "TPN 100%")
            os.makedirs(folder)
            exe = os.path.join(folder, "tpn-desktop")
            shutil.copy2(w.client_path, exe)
            client = w.start([exe], name="client")
            win = w.client_window(client)
            self.assertEqual(desktop_exec_argv(registered_entry(w), "tpn-app://x")[:2], ["env", exe])
            mark = w.service.mark()
            opened = subprocess.run(["gio", "open", "tpn-app://auth?code=abc"], env=w.env, timeout=20,
                                    capture_output=True, text=True)
            self.assertEqual(opened.returncode, 0, opened.stderr)
            w.service.wait_for(host=MEMBER_HOST, path=RETRY_PATH, since=mark, timeout=30)
            self.assertEqual(w.close_and_wait(client, win), 0)

    def test_a_packaged_client_takes_over_from_a_portable_copy(self):
        """A portable copy registers itself (marked). A start of the Debian package's client
        removes exactly that entry and association and writes nothing of its own; other entries,
        comments, order and a mimeapps.list that is a link stay as they were. The package is then
        installed where the desktop finds it (the system's data folders) while the copy's entry
        still hides it: the launcher starts the copy once more, which leaves the scheme to the
        package, and from then on the launcher and the links start the package's client."""
        packaged = os.path.join(os.environ.get("TPN_E2E_UPDATE_KIT", ""), "tpn-desktop-deb")
        self.assertTrue(os.path.exists(packaged), f"{packaged} is not built")
        with World("deep_link_package_takes_over") as w:
            SignInService(w)
            # The system's data folders, with one the package installs into first.
            system = os.path.join(w.root, "usr", "share")
            os.makedirs(os.path.join(system, "applications"))
            w.env["XDG_DATA_DIRS"] = f"{system}:/usr/local/share:/usr/share"
            apps = os.path.join(w.env["XDG_DATA_HOME"], "applications")
            entry = os.path.join(apps, APP_ID + ".desktop")
            mimeapps = os.path.join(w.env["XDG_CONFIG_HOME"], "mimeapps.list")
            dotfiles = os.path.join(w.root, "dotfiles")
            os.makedirs(dotfiles)
            with open(mimeapps) as f:
                before = "# the member's own comment\n" + f.read()
            with open(os.path.join(dotfiles, "mimeapps.list"), "w") as f:
                f.write(before)
            os.remove(mimeapps)
            os.symlink(os.path.join(dotfiles, "mimeapps.list"), mimeapps)
            others = {n: open(os.path.join(apps, n)).read() for n in os.listdir(apps)}

            def left_as_before(what):
                wait_until(lambda: not os.path.exists(entry), 20, f"{what}: the portable copy's entry to go")
                wait_until(lambda: open(mimeapps).read() == before, 20,
                           f"{what}: the portable copy's association to go")
                self.assertTrue(os.path.islink(mimeapps), what)
                self.assertEqual({n: open(os.path.join(apps, n)).read() for n in os.listdir(apps)}, others, what)
                self.assertEqual(sorted(os.listdir(dotfiles)), ["mimeapps.list"], what)

            folder = os.path.join(w.root, "Unduhan")
            os.makedirs(folder)
            exe = os.path.join(folder, "tpn-desktop")
            shutil.copy2(w.client_path, exe)

            def portable_registers():
                client = w.start([exe], name="portable")
                win = w.client_window(client)
                self.assertIn("X-TPN-Written-By=tpn-desktop\n", registered_entry(w))
                wait_until(lambda: "# x-scheme-handler/tpn-app: written by tpn-desktop\n"
                           f"x-scheme-handler/tpn-app={APP_ID}.desktop\n" in open(mimeapps).read(), 20,
                           "the portable copy's association")
                self.assertEqual(w.close_and_wait(client, win), 0)

            # Started by its path (from a terminal), the package's client clears the copy's files.
            portable_registers()
            client = w.start([packaged], name="packaged")
            win = w.client_window(client)
            left_as_before("the packaged client started by its path")
            self.assertEqual(w.close_and_wait(client, win), 0)

            # The copy runs again, then the package is installed: its entry, unmarked, in the
            # system's folder. The launcher still finds the copy's entry first and starts the copy,
            # which now leaves the scheme to the package.
            portable_registers()
            with open(entry) as f:
                package_entry = "".join(line if not line.startswith("Exec=") else f'Exec="{packaged}" %u\n'
                                        for line in f if not line.startswith("X-TPN-Written-By="))
            with open(os.path.join(system, "applications", APP_ID + ".desktop"), "w") as f:
                f.write(package_entry)
            # What the package manager's trigger does after an install: GIO finds the handlers of
            # a type in the system's folders through this cache.
            subprocess.run(["update-desktop-database", os.path.join(system, "applications")], check=True)
            win, pid = desktop_start(w)
            self.assertEqual(program_of(pid), os.path.realpath(exe))
            left_as_before("the portable copy started from the launcher with the package installed")
            close_started(w, win, pid)

            # A link and the launcher now start the package's client, and nothing comes back.
            for link in ("tpn-app://auth?code=after-install", None):
                how = "by a link" if link else "from the launcher"
                win, pid = desktop_start(w, link)
                self.assertEqual(program_of(pid), os.path.realpath(packaged), how)
                self.assertTrue(holds_for(lambda: not os.path.exists(entry), 2), f"{how}: an entry came back")
                left_as_before(f"the package's client started {how}")
                close_started(w, win, pid)

    def test_links_that_are_no_usable_sign_in(self):
        with World("deep_link_forward_only") as w:
            svc = SignInService(w)
            # A link that starts the program while none runs does nothing: the start page stays.
            client, win = w.launch("tpn-app://auth?code=first-start")
            entry = registered_entry(w)
            wait_until(lambda: w.x.active_window() == win, 20, "the window to have the focus")
            self.assertTrue(holds_for(lambda: not w.service.requests(path="/login"), 2), w.service.describe())

            # A sign-in link with no hand-off before it, opened the way the desktop opens links
            # (through the registered association): the retry address, and the window comes forward.
            minimise(w, win)
            mark = w.service.mark()
            subprocess.run(["gio", "open", "tpn-app://auth?code=nothing-pending"], env=w.env, timeout=20,
                           check=True, capture_output=True)
            req = w.service.wait_for(host=MEMBER_HOST, path=RETRY_PATH, since=mark)
            self.assertEqual((req.scheme, req.method), ("https", "GET"))
            wait_forward(w, win)
            self.assertEqual(w.service.requests(path="/auth/app"), [])

            # A hand-off, then links that must not take its pending login.
            hand_off = press_google_button(w, win, mark)
            cc = check_hand_off(self, hand_off)
            cases = [
                ("another_host", ["tpn-app://login?code=abc"]),
                ("host_with_auth_inside", ["tpn-app://auth.example?code=abc"]),
                ("no_code_pair", ["tpn-app://auth?Code=abc&codes=1&state=code"]),
                ("no_host", ["tpn-app:auth?code=abc"]),
                ("two_extra_arguments", ["tpn-app://auth?code=abc", "tpn-app://auth?code=def"]),
                ("not_the_app_scheme", [f"{SERVICE}/auth/app?code=abc"]),
            ]
            for name, args in cases:
                with self.subTest(name):
                    minimise(w, win)
                    mark, opened = w.service.mark(), len(w.opened_urls())
                    second = w.start_client(*args)
                    self.assertEqual(second.wait(20), 0, second.stderr())
                    wait_forward(w, win)
                    self.assertTrue(holds_for(lambda: not navigation_requests(w, mark), 2),
                                    w.service.describe())
                    self.assertEqual(w.opened_urls()[opened:], [])

            # The pending login is still the one of the hand-off: the real link completes it.
            link = browser_fetch(hand_off)
            mark = w.service.mark()
            second = start_from_entry(w, entry, link)
            self.assertEqual(second.wait(20), 0, second.stderr())
            req = w.service.wait_for(host=MEMBER_HOST, path="/auth/app", since=mark)
            v = dict(parse_qsl(urlsplit(req.path).query))["v"]
            self.assertEqual(b64url(hashlib.sha256(v.encode()).digest()), cc)
            self.assertTrue(svc.completions[-1][2])
            self.assertTrue(client.running())
            self.assertEqual(w.close_and_wait(client, win), 0)

    def test_fifty_second_starts_at_once(self):
        with World("deep_link_load") as w:
            svc = SignInService(w)
            client, win = w.launch()
            entry = registered_entry(w)
            wait_until(lambda: w.x.active_window() == win, 20, "the window to have the focus")
            mark = w.service.mark()

            pages_before = web_processes()
            argvs = [desktop_exec_argv(entry, f"tpn-app://auth?code=load-{i}") for i in range(50)]
            started = time.monotonic()
            seconds = [w.start(argv, name="second") for argv in argvs]
            statuses = [p.wait(120) for p in seconds]
            elapsed = time.monotonic() - started
            print(f"\n50 second starts with a sign-in link: all exited {elapsed:.2f} s after the first was started")

            failed = [(i, s, seconds[i].stderr()[-500:]) for i, s in enumerate(statuses) if s != 0]
            self.assertEqual(failed, [])
            self.assertEqual(w.x.windows(TITLE, visible=False), [win])
            self.assertTrue(client.running())
            # No hand-off came first: the links lead to the retry address.
            try:
                w.service.wait_for(host=MEMBER_HOST, path=RETRY_PATH, since=mark)
            except AssertionError as e:
                # Evidence for the diagnosis: a replaced web process means the page's process died
                # and the view reloaded its last page; the login page fetches its prices per load.
                loads = sum(r.path_only == "/app-pricing.json" for r in w.service.requests()[mark:])
                raise AssertionError(f"{e}\nweb processes before the starts {sorted(pages_before)}, after "
                                     f"{sorted(web_processes())}; login page loads since: {loads}") from None
            self.assertEqual(w.service.requests(path="/auth/app"), [])

            # Still responsive: once the loads have settled, a sign-in round trip works.
            def settled():
                since = w.service.mark()
                return holds_for(lambda: not navigation_requests(w, since), 1.5)
            wait_until(settled, 60, "the window's loads to settle")
            self._complete_sign_in(w, svc, win, entry, mark)
            self.assertEqual(w.close_and_wait(client, win), 0)


if __name__ == "__main__":
    unittest.main()
