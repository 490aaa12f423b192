"""Updates, end to end: the client finds a signed release in the service's manifest, asks in its
dialog, shows the banner, downloads, verifies and installs it, and comes back as the new version,
whose page then shows the what's-new panel.

The clients are the test builds of the update kit (tests/e2e/CMakeLists.txt): this version with a
test signing key (installer kind "portable", or "deb"), and the next version as the release file.
Releases are signed here, with minisign and the kit's secret key. The service's member page
reports what it shows (banner, panel, local storage) to the service every 300 ms, so the test
reads the page from outside."""

import base64
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from tpn_e2e import MEMBER_HOST, MEMBER_LOGIN_PATH, TITLE, Response, World, holds_for, html, set_cookies, wait_until

KIT = os.environ.get("TPN_E2E_UPDATE_KIT", "")
DOMAIN = "tirtapasarnusa.id"
MANIFEST = "/desktop/latest.json"
DIALOG_TITLE = "Update TPN"
WHATS_NEW_LAST = "Pemberitahuan update kini menampilkan daftar perubahan tiap versi baru."
MARKER_ARG = "--e2e-marker"

# The member page: a probe value kept in local storage from its first load on, and a report of
# what the page shows, posted to "/__report" every 300 ms; the answer may name a page to go to.
# Link centres are in CSS pixels of the viewport (the client draws at scale 1).
PROBE_PAGE = """<!doctype html><html><head><meta charset=utf-8><title>Area member</title></head>
<body><h1>Area member</h1><script>
if (!localStorage.getItem('probe')) localStorage.setItem('probe', 'run-' + Math.random());
function centre(el) {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
}
function report() {
  const b = document.getElementById('tpn-app-update');
  const p = document.getElementById('tpn-app-whats-new');
  fetch('/__report', {method: 'POST', body: JSON.stringify({
    url: location.href,
    banner: b ? b.querySelector('span').textContent : null,
    links: b ? [...b.querySelectorAll('a')].map((a) => [a.textContent, centre(a)]) : [],
    panel: p ? p.firstChild.textContent : null,
    items: p ? [...p.querySelectorAll('li')].map((li) => li.textContent) : [],
    button: p ? centre(p.querySelector('a')) : null,
    probe: localStorage.getItem('probe'),
    seen: localStorage.getItem('tpnAppSeenVersion'),
  })}).then((r) => r.json()).then((answer) => {
    if (answer.go && location.pathname + location.search !== answer.go) location.href = answer.go;
  }).catch(() => {});
}
report();
setInterval(report, 300);
</script></body></html>"""


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def kit(name):
    return os.path.join(KIT, name)


def sign(path, version, key=None):
    """The manifest's signature text for `path`: base64 of its minisign signature file."""
    sig = path + ".minisig"
    subprocess.run(["minisign", "-S", "-s", key or kit("keys/test.key"), "-m", path, "-x", sig,
                    "-t", f"version:{version}"], check=True, capture_output=True)
    with open(sig, "rb") as f:
        return base64.b64encode(f.read()).decode()


def next_version():
    with open(kit("next/generated/app/build_info.h")) as f:
        for line in f:
            if line.startswith("#define TPN_VERSION "):
                return line.split('"')[1]
    raise AssertionError("no version in the kit's next build")


def make_deb(folder, version):
    """A minimal Debian package, made with dpkg-deb."""
    root = os.path.join(folder, "pkg")
    os.makedirs(os.path.join(root, "DEBIAN"))
    with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
        f.write(f"Package: tpn-desktop\nVersion: {version}\nArchitecture: amd64\n"
                "Maintainer: TPN <dev@tirtapasarnusa.id>\nDescription: test package\n")
    out = os.path.join(folder, f"tpn-desktop_{version}_amd64.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", root, out], check=True, capture_output=True)
    return out


def zombie_children(pid):
    """The children of `pid` that ended and were never waited for."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[1] == str(pid) and fields[0] == "Z":
            out.append(int(entry))
    return out


def update_files(folder):
    return sorted(f for f in os.listdir(folder) if f.startswith(".tpn-desktop.update-"))


class UpdateWorld:
    """A world with a member page, a signed-in member and an installed test client."""

    def __init__(self, w, kind="portable"):
        self.w = w
        self.version = next_version()
        self.folder = os.path.join(w.root, "opt", "tpn")
        os.makedirs(self.folder)
        self.exe = os.path.join(self.folder, "tpn-desktop")
        shutil.copy2(kit("tpn-desktop-deb" if kind == "deb" else "tpn-desktop-test"), self.exe)
        self.release_path = None
        self.reports = []
        self.go = None  # a page the member page should go to
        w.service.route(MEMBER_HOST, "/login", html(PROBE_PAGE))
        w.service.route(MEMBER_HOST, "/__report", self._report)
        w.service.route(MEMBER_HOST, "/sign-in",
                        set_cookies("tpn_vip_sid=s1; Path=/; Max-Age=86400; Secure; HttpOnly"))
        w.store_cookies_via(f"https://{MEMBER_HOST}/sign-in")

    def _report(self, req):
        self.reports.append(json.loads(req.body))
        return Response(body=json.dumps({"go": self.go}), content_type="application/json")

    def page(self):
        return self.reports[-1] if self.reports else {}

    def wait_page(self, probe, timeout=40.0, what="the page"):
        since = len(self.reports)
        return wait_until(lambda: next((r for r in self.reports[since:] if probe(r)), None), timeout, what)

    def serve(self, release, signature=None, version=None, kind="portable", manifest=None, delay=0.0,
              status=200):
        """Serves a manifest for `release` (a file) under the platform key of `kind`."""
        version = version or self.version
        url = f"https://{DOMAIN}/desktop/release-{version}"
        if manifest is None:
            manifest = json.dumps({
                "version": version,
                "notes": "\n\n  Daftar perubahan rilis uji.\n\u3000",
                "pub_date": "2026-12-01T10:00:00Z",
                "platforms": {f"linux-x86_64-{kind}": {"url": url, "signature": signature or sign(release, version)}},
            })
        self.w.service.route(DOMAIN, MANIFEST, Response(body=manifest, content_type="application/json"))
        with open(release, "rb") as f:
            body = f.read()
        self.w.service.route(DOMAIN, f"/desktop/release-{version}",
                             Response(status=status, body=body if status == 200 else b"not here",
                                      content_type="application/octet-stream", delay=delay))
        self.release_path = f"/desktop/release-{version}"

    def make_folder_read_only(self):
        """Mounts the install folder read-only over itself (root may write anywhere else);
        the world's end unmounts it."""
        subprocess.run(["mount", "--bind", self.folder, self.folder], check=True)
        subprocess.run(["mount", "-o", "remount,bind,ro", self.folder], check=True)
        self.w.on_teardown(lambda: subprocess.run(["umount", self.folder], check=False))

    def make_folder_noexec(self):
        """Mounts the install folder over itself without the right to start programs from it
        (the running client keeps running); returns the step that takes the mount away."""
        subprocess.run(["mount", "--bind", self.folder, self.folder], check=True)
        subprocess.run(["mount", "-o", "remount,bind,noexec", self.folder], check=True)
        state = {"mounted": True}

        def unmount():
            if state["mounted"]:
                subprocess.run(["umount", self.folder], check=False)
                state["mounted"] = False
        self.w.on_teardown(unmount)
        return unmount

    def start(self):
        self.started = time.monotonic()
        client = self.w.start([self.exe, MARKER_ARG], name="client")
        return client, self.w.client_window(client)

    def downloads(self):
        return self.w.service.requests(host=DOMAIN, path=self.release_path)

    def dialog(self, client, timeout=60.0):
        return self.w.x.wait_window(DIALOG_TITLE, pid=client.pid, timeout=timeout)

    def choose_update_in_dialog(self, dialog):
        """"Nanti" has the focus: move to "Update sekarang" and press it."""
        self.w.x.activate(dialog)
        wait_until(lambda: self.w.x.active_window() == dialog, 20, "the dialog to have the focus")
        self.w.x.key("shift+Tab", "space")

    def click_in_page(self, win, point, repeat=1):
        g = self.w.x.geometry(win)
        self.w.x._run("xdotool", "mousemove", "--sync", str(g.x + point[0]), str(g.y + point[1]),
                      "click", "--repeat", str(repeat), "--delay", "80", "1")

    def banner_link(self, text):
        return next(p for t, p in self.page().get("links", []) if t == text)


@unittest.skipUnless(KIT and os.path.exists(os.path.join(KIT, "keys", "test.key")), "the update kit is built")
class Update(unittest.TestCase):
    def test_update_from_the_dialog_comes_back_as_the_new_version(self):
        with World("update_dialog") as w:
            u = UpdateWorld(w)
            u.serve(kit("tpn-desktop-next"), delay=1.5)
            client, win = u.start()
            w.x.move(win, 140, 90)
            wait_until(lambda: (w.x.geometry(win).frame_x, w.x.geometry(win).frame_y) == (140, 90), 20,
                       "the window to move")
            before = w.x.geometry(win)
            first_page = u.wait_page(lambda r: r.get("probe"), what="the member page")

            check = w.service.wait_for(host=DOMAIN, path=MANIFEST, timeout=60)
            self.assertEqual(check.headers.get("accept"), "application/json")
            self.assertGreater(check.at - u.started, 4.5, "the first check waits 5 s")
            # Not the periodic check hours later (a start on a busy machine takes a while).
            self.assertLess(check.at - u.started, 60)

            dialog = u.dialog(client)
            self.assertIn("MODAL", w.x.state(dialog))
            self.assertIn(f"window id # {hex(win)}", w.x.prop(dialog, "WM_TRANSIENT_FOR"))
            self.assertIn("_NET_WM_WINDOW_TYPE_DIALOG", w.x.prop(dialog, "_NET_WM_WINDOW_TYPE"))
            u.wait_page(lambda r: r["banner"] == f"Versi baru TPN {u.version} tersedia.", what="the ready banner")
            # Pages still load while the dialog is open, and get their banner.
            u.go = "/login?app=1&during=dialog"
            u.wait_page(lambda r: r["url"].endswith(u.go) and r["banner"] == f"Versi baru TPN {u.version} tersedia.",
                        what="a page loaded under the dialog, with its banner")
            self.assertEqual(w.x.windows(DIALOG_TITLE, pid=client.pid), [dialog])
            u.go = None

            u.choose_update_in_dialog(dialog)
            u.wait_page(lambda r: r["banner"] == f"Mengunduh update TPN {u.version}. Aplikasi akan terbuka kembali otomatis."
                        and r["links"] == [], what="the downloading banner")
            # The banner comes when the download starts, maybe before its request arrives.
            wait_until(u.downloads, 20, "the release to be asked for")
            self.assertEqual(len(u.downloads()), 1)

            # Same process (exec), new executable, same arguments, same place.
            wait_until(lambda: not w.x.windows(pid=client.pid) or w.x.windows(pid=client.pid) != [win], 30,
                       "the old window to go")
            new_win = w.client_window(client, timeout=60)
            self.assertTrue(client.running())
            # The old image's web processes were waited for; the kept old file went at the start.
            wait_until(lambda: not zombie_children(client.pid), 30, "no zombie children of the client")
            wait_until(lambda: update_files(u.folder) == [], 30, "the kept old version to be removed")
            self.assertEqual(sha256(u.exe), sha256(kit("tpn-desktop-next")))
            self.assertEqual(os.stat(u.exe).st_mode & 0o777, 0o755)
            with open(f"/proc/{client.pid}/cmdline", "rb") as f:
                self.assertEqual(f.read().split(b"\0")[:2], [u.exe.encode(), MARKER_ARG.encode()])
            place = lambda g: (g.frame_x, g.frame_y, g.width, g.height)  # noqa: E731
            try:
                wait_until(lambda: place(w.x.geometry(new_win)) == place(before), 20, "the new window in the old place")
            except AssertionError as e:
                raise AssertionError(f"{e}: {w.x.geometry(new_win)}, was {before}") from None

            # The new version's page: signed in (cookie kept), local storage kept, what's new.
            page = u.wait_page(lambda r: r["panel"], timeout=60, what="the what's-new panel")
            self.assertEqual(page["panel"], f"Yang baru di TPN Desktop {u.version}")
            self.assertEqual(len(page["items"]), 4)
            self.assertEqual(page["items"][3], WHATS_NEW_LAST)
            self.assertEqual(page["probe"], first_page["probe"])
            login = w.service.requests(host=MEMBER_HOST, path=MEMBER_LOGIN_PATH)
            self.assertGreaterEqual(len(login), 2)
            self.assertIn("tpn_vip_sid=s1", login[-1].headers.get("cookie", ""))

            # Still one instance: a second start hands over and ends.
            second = w.start([u.exe], name="second")
            self.assertEqual(second.wait(20), 0, second.stderr())
            self.assertEqual(w.x.windows(pid=second.pid), [])

            u.click_in_page(new_win, page["button"])
            u.wait_page(lambda r: r["panel"] is None and r["seen"] == u.version, what="the panel to close")
            # The next page shows no panel.
            u.go = "/login?app=1&next=1"
            u.wait_page(lambda r: r["url"].endswith(u.go), what="the next page")
            since = len(u.reports)
            self.assertTrue(holds_for(lambda: all(r["panel"] is None for r in u.reports[since:]), 3))
            self.assertEqual(w.close_and_wait(client, new_win), 0)
            self.assertNotIn("gagal", client.stderr())

    def test_failures_leave_the_client_running(self):
        other = tempfile.mkdtemp()
        subprocess.run(["minisign", "-G", "-W", "-p", f"{other}/o.pub", "-s", f"{other}/o.key"],
                       check=True, capture_output=True)
        release = kit("tpn-desktop-next")
        # (name, serve(u), stderr line start or None, banner after the check, release asked for)
        # The release answers late so that the double click below lands while it is still
        # downloading: a failure faster than the click would rightly put "Coba lagi" under
        # the second click.
        late = 3.0

        def manifest(u, version=None, url=None):
            version = version or u.version
            return json.dumps({"version": version, "platforms": {"linux-x86_64-portable": {
                "url": url or f"https://{DOMAIN}/desktop/release-{u.version}", "signature": sign(release, u.version)}}})

        cases = [
            ("other_key", lambda u: u.serve(release, signature=sign(release, u.version, f"{other}/o.key"), delay=late),
             "update gagal: ", True, True),
            ("release_404", lambda u: u.serve(release, status=404, delay=late),
             "update gagal: Download request failed with status: 404", True, True),
            ("manifest_not_json", lambda u: u.serve(release, manifest="<html>maintenance</html>"),
             "cek update gagal: ", False, False),
            ("not_newer", lambda u: u.serve(release, version="1.0.0", signature="x"), None, False, False),
            # Outside text stays on its one line.
            ("version_with_a_newline",
             lambda u: u.serve(release, manifest=manifest(u, version="9.9.9\nPALSU\u001b[2J")),
             "cek update gagal: ", False, False),
            # The release file, like the manifest, is fetched over https only.
            ("release_over_http",
             lambda u: u.serve(release, manifest=manifest(u, url=f"http://{DOMAIN}/desktop/release-{u.version}")),
             "update gagal: the release file http://", True, False),
            ("folder_read_only", lambda u: u.serve(release, delay=late),
             "update gagal: cannot write the new version in ", True, True),
        ]
        try:
            for name, serve, line, banner, installs in cases:
                with self.subTest(name), World(f"update_{name}") as w:
                    u = UpdateWorld(w)
                    serve(u)
                    if name == "folder_read_only":
                        u.make_folder_read_only()
                    client, win = u.start()
                    w.service.wait_for(host=DOMAIN, path=MANIFEST, timeout=60)
                    if not banner:
                        if line:
                            wait_until(lambda: "gagal" in client.stderr(), 20, f"the line {line!r}")
                        self.assertTrue(holds_for(lambda: not w.x.windows(DIALOG_TITLE) and u.page().get("banner") is None, 4))
                        errors = [l for l in client.stderr().splitlines() if "gagal" in l or "PALSU" in l]
                        self.assertEqual([l.startswith(line) for l in errors], [True] if line else [], errors)
                        self.assertTrue(client.running())
                        continue
                    # Return in the dialog means "Nanti": nothing is downloaded.
                    dialog = u.dialog(client)
                    w.x.activate(dialog)
                    wait_until(lambda: w.x.active_window() == dialog, 20, "the dialog to have the focus")
                    w.x.key("Return")
                    wait_until(lambda: not w.x.windows(DIALOG_TITLE), 20, "the dialog to close")
                    self.assertTrue(holds_for(lambda: not u.downloads(), 2), "Return must not update")
                    page = u.wait_page(lambda r: r["banner"] and r["links"], what="the ready banner")
                    # A double click on the banner's link downloads once.
                    u.click_in_page(win, u.banner_link("Update sekarang"), repeat=2 if installs else 1)
                    page = u.wait_page(lambda r: r["banner"] and r["banner"].endswith(" gagal. Periksa koneksi lalu coba lagi."),
                                       what="the error banner")
                    self.assertEqual([t for t, _ in page["links"]], ["Coba lagi", "Nanti"])
                    self.assertEqual(len(u.downloads()), 1 if installs else 0)
                    errors = [l for l in client.stderr().splitlines() if "gagal" in l]
                    self.assertEqual(len(errors), 1, errors)
                    self.assertTrue(errors[0].startswith(line), errors)
                    self.assertTrue(client.running())
                    self.assertEqual(sha256(u.exe), sha256(kit("tpn-desktop-test")))
                    if not installs:
                        self.assertEqual(w.close_and_wait(client, win), 0)
                        continue
                    # "Coba lagi" downloads again.
                    u.click_in_page(win, u.banner_link("Coba lagi"))
                    wait_until(lambda: len(u.downloads()) == 2, 20, "a second download")
                    self.assertEqual(w.close_and_wait(client, win), 0)
        finally:
            shutil.rmtree(other, ignore_errors=True)

    def test_a_megabyte_of_notes_gives_a_dialog_that_fits_the_screen_and_escape_means_later(self):
        with World("update_long_notes") as w:
            u = UpdateWorld(w)
            release = kit("tpn-desktop-next")
            # A megabyte of notes, in a manifest just under the client's limit of 1 MiB.
            notes = "".join(f"- Perubahan nomor {i}: grafik dan diskusi lebih cepat.\n" for i in range(18_000))
            manifest = json.dumps({"version": u.version, "notes": notes, "platforms": {
                "linux-x86_64-portable": {"url": f"https://{DOMAIN}/desktop/release-{u.version}",
                                          "signature": sign(release, u.version)}}}, ensure_ascii=False)
            self.assertGreater(len(notes), 1_000_000)
            self.assertLess(len(manifest.encode()), 1 << 20)
            u.serve(release, manifest=manifest)
            client, win = u.start()
            check = w.service.wait_for(host=DOMAIN, path=MANIFEST, timeout=60)
            # Shown and mapped within a few seconds of the manifest request, as with short notes
            # (the whole text took most of a minute).
            shown_by = check.at + 5

            def left():
                return max(0.1, shown_by - time.monotonic())

            dialog = u.dialog(client, timeout=left())
            print(f"\ndialog with 1 MB of notes found {time.monotonic() - check.at:.2f} s after the manifest was asked for")
            g = wait_until(lambda: (lambda g: g if g.mapped and g.height > 1 else None)(w.x.geometry(dialog)), left(),
                           "the dialog to be mapped")
            w.x.screenshot(w.artifact(".dialog.png"))
            width, height = w.x.screen_size()
            left, right, top, bottom = g.extents
            self.assertGreaterEqual((g.frame_x, g.frame_y), (0, 0), g)
            self.assertLessEqual(g.frame_x + left + g.width + right, width, g)
            self.assertLessEqual(g.frame_y + top + g.height + bottom, height, g)
            # Escape still means "Nanti": nothing is downloaded, the banner offers the update.
            w.x.activate(dialog)
            wait_until(lambda: w.x.active_window() == dialog, 20, "the dialog to have the focus")
            w.x.key("Escape")
            wait_until(lambda: not w.x.windows(DIALOG_TITLE), 20, "the dialog to close")
            u.wait_page(lambda r: r["banner"] == f"Versi baru TPN {u.version} tersedia.", what="the ready banner")
            self.assertTrue(holds_for(lambda: not u.downloads(), 2), "Escape must not update")
            self.assertNotIn("gagal", client.stderr())
            self.assertEqual(w.close_and_wait(client, win), 0)

    def test_new_version_that_cannot_start_is_undone_and_coba_lagi_installs_later(self):
        with World("update_cannot_start") as w:
            u = UpdateWorld(w)
            u.serve(kit("tpn-desktop-next"))
            # What a killed install left (ours), and what is not ours to remove.
            stale = os.path.join(u.folder, ".tpn-desktop.update-Ab12Cd")
            others = [".tpn-desktop.update-notours", ".other.update-Ab12Cd"]
            for name in [stale] + [os.path.join(u.folder, n) for n in others]:
                with open(name, "wb") as f:
                    f.write(b"partial")
            client, win = u.start()
            wait_until(lambda: not os.path.exists(stale), 20, "the stale install file to be removed")
            self.assertEqual(sorted(f for f in os.listdir(u.folder) if f.startswith(".")), sorted(others))
            before = sha256(u.exe)
            unmount = u.make_folder_noexec()

            u.choose_update_in_dialog(u.dialog(client))
            page = u.wait_page(lambda r: r["banner"] and r["banner"].endswith(" gagal. Periksa koneksi lalu coba lagi."),
                               timeout=60, what="the error banner")
            self.assertEqual([t for t, _ in page["links"]], ["Coba lagi", "Nanti"])
            errors = [l for l in client.stderr().splitlines() if "gagal" in l]
            self.assertEqual(len(errors), 1, errors)
            self.assertTrue(errors[0].startswith("update gagal: cannot start the new version: Permission denied"),
                            errors)
            # The old executable is back when the banner shows: same bytes, same mode, nothing beside.
            self.assertEqual(sha256(u.exe), before)
            self.assertEqual(os.stat(u.exe).st_mode & 0o777, 0o755)
            self.assertEqual(update_files(u.folder), [".tpn-desktop.update-notours"])
            self.assertTrue(client.running())
            # Still the one instance: a second start (this version, from where the folder lets it
            # run) hands over and ends, and no second window opens.
            second = w.start([kit("tpn-desktop-test")], name="second")
            self.assertEqual(second.wait(20), 0, second.stderr())
            self.assertEqual(w.x.windows(pid=second.pid, visible=False), [])
            self.assertEqual(w.x.windows(TITLE, visible=False), [win])

            # Once the folder allows it, "Coba lagi" installs and starts the new version.
            unmount()
            u.click_in_page(win, u.banner_link("Coba lagi"))
            wait_until(lambda: len(u.downloads()) == 2, 30, "a second download")
            wait_until(lambda: not w.x.windows(pid=client.pid) or w.x.windows(pid=client.pid) != [win], 60,
                       "the old window to go")
            new_win = w.client_window(client, timeout=60)
            self.assertEqual(sha256(u.exe), sha256(kit("tpn-desktop-next")))
            self.assertEqual(w.close_and_wait(client, new_win), 0)

    def test_package_kind_hands_the_package_to_the_system_installer_and_ends(self):
        with World("update_deb") as w:
            u = UpdateWorld(w, kind="deb")
            folder = tempfile.mkdtemp(dir=w.root)
            deb = make_deb(folder, u.version)
            u.serve(deb, kind="deb")
            client, win = u.start()
            u.choose_update_in_dialog(u.dialog(client))
            self.assertEqual(client.wait(60), 0, client.stderr())
            handed = wait_until(lambda: w.installed_files(), 20, "the package installer to be started")
            self.assertEqual(len(handed), 1)
            self.assertTrue(handed[0].endswith(f"TPN-{u.version}.deb"), handed)
            # Handed over with a startup id (from the member's answer in the dialog), so the
            # installer's window may come to the front.
            launch = w.launches("installer")
            self.assertEqual([path for path, _, _ in launch], handed)
            self.assertRegex(launch[0][1] or "", r"_TIME[1-9][0-9]*$", launch)
            copy = os.path.join(w.installed_dir, os.path.basename(handed[0]))
            wait_until(lambda: os.path.exists(copy) and sha256(copy) == sha256(deb), 20, "the package copy")
            self.assertEqual(sha256(u.exe), sha256(kit("tpn-desktop-deb")), "the package kind writes no executable")


if __name__ == "__main__":
    unittest.main()
