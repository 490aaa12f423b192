"""Downloads: what the window saves, where, under which name, and what the member sees and can do.

The client is taken to a service page (the "hub") by a sign-in link handed over by a second start
(the fake service answers the member area's retry address with it). The hub is a grid of big
links and buttons that the test clicks with the pointer, like a member. Downloads never replace
the hub: every check below happens on the one hub document, which reports to the service
(GET /report?...) when it loads, when its page marker changes, when the loading overlay comes or
goes, and what the download toast says together with where its links are on screen.

The world's user-dirs.dirs names "Unduhan" as the download folder; a fake file opener is the
default application for the saved types and for folders, and a fake file manager may own
org.freedesktop.FileManager1 on the world's session bus.
"""

import base64
import os
import subprocess
import unittest
from urllib.parse import unquote, urlsplit

from tpn_e2e import MEMBER_HOST, Response, World, holds_for, html, redirect, wait_until
from tpn_e2e import pages
from tpn_e2e.pages import page_reports, wait_page_report

SERVICE_HOST = "www.tirtapasarnusa.id"
RETRY_PATH = "/login"  # the retry address is /login?e=app_login
TOAST = "tpn-app-dl-toast"

REPORTER = r"""
(function () {
  var doc = Math.random().toString(36).slice(2, 10), sent = 0;
  // Reports travel on their own requests and may arrive out of order: "n" counts them.
  function report(ev, extra) {
    var q = 'ev=' + ev + '&doc=' + doc + '&n=' + (++sent) + '&page=' + String(window.__tpnAppPage) +
      '&ov=' + !!document.getElementById('tpn-app-loading') + '&seen=' + seen + (extra || '');
    try { fetch('/report?' + q, {cache: 'no-store'}).catch(function () {}); } catch (e) {}
  }
  function centre(a) {
    var r = a.getBoundingClientRect();
    return Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2);
  }
  // How many times the overlay has come into the page. A page being left cannot send anything
  // while the next one loads, so it is counted here and told in later reports.
  var seen = 0, present = false;
  new MutationObserver(function () {
    var now = !!document.getElementById('tpn-app-loading');
    if (now && !present) seen += 1;
    present = now;
  }).observe(document.documentElement, {childList: true, subtree: true});
  var marker, overlay = false, toast = '', toastEl = null, toasts = 0;
  setInterval(function () {
    if (window.__tpnAppPage !== marker) { marker = window.__tpnAppPage; report('mark'); }
    var now = !!document.getElementById('tpn-app-loading');
    if (now !== overlay) { overlay = now; report(now ? 'overlay' : 'overlay-gone'); }
    var t = document.getElementById('TOAST'), text = '';
    if (t && t !== toastEl) toasts += 1;
    toastEl = t;
    if (t) {
      text = t.querySelector('span').textContent + '|' + t.style.backgroundColor;
      var links = t.querySelectorAll('a');
      for (var i = 0; i < links.length; i++) text += '|' + links[i].textContent + '@' + centre(links[i]);
    }
    // Each new toast is reported, even one that reads like the one it replaced.
    if (t) text = toasts + '|' + text;
    if (text !== toast) { toast = text; report('toast', '&toast=' + encodeURIComponent(text)); }
  }, 50);
  var made = 0;
  window.tpnSaveBlob = function (name) {
    made += 1;
    var a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob(['gambar ke-' + made], {type: 'image/png'}));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
  };
  // A chart saved as a picture the usual way: a link made by script, never put into the
  // document, whose address is the canvas's data: URL. The picture goes to the service first,
  // so that the test knows what must be saved; `dispatch` clicks by an event instead.
  var charts = 0;
  window.tpnSaveChart = function (name, dispatch) {
    var c = document.createElement('canvas');
    c.width = 48;
    c.height = 24;
    var g = c.getContext('2d');
    g.fillStyle = '#0a7';
    g.fillRect(0, 0, 30, 24);
    g.fillStyle = '#c22';
    g.fillRect(30, charts % 24, 18, 4);
    charts += 1;
    var a = document.createElement('a');
    a.href = c.toDataURL('image/png');
    a.download = name;
    fetch('/gambar?' + name, {method: 'POST', body: a.href}).then(function () {
      if (dispatch) a.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));
      else a.click();
    });
  };
  // Another host's frame put into the page (an ad, a service widget); it acts on its own.
  window.tpnFrame = function (src) {
    var f = document.createElement('iframe');
    f.src = src;
    f.style.cssText = 'position:fixed;right:0;bottom:0;width:40px;height:40px;border:0';
    document.body.appendChild(f);
  };
  window.tpnPostForm = function (action) {
    var f = document.createElement('form');
    f.method = 'post';
    f.action = action;
    var i = document.createElement('input');
    i.name = 'isi';
    i.value = 'laporan';
    f.appendChild(i);
    document.body.appendChild(f);
    f.submit();
  };
  document.addEventListener('click', function (e) {
    var el = e.target && e.target.closest ? e.target.closest('[data-k]') : null;
    report('click', '&k=' + (el ? el.getAttribute('data-k') : ''));
  }, true);
  report('load');
})();
""".replace("TOAST", TOAST)

CELL_W, CELL_H = 300, 60


def cell(i):
    return pages.cell(i, (CELL_W, CELL_H))


def hub_page(items, headers=()):
    """The hub: `items` are (key, tag, attributes), laid out in the grid in order."""
    return html(f'<!doctype html><html lang="id"><head><meta charset=utf-8><title>hub</title>'
                f'<script>{REPORTER}</script></head><body style="margin:0;background:#fff">'
                f'{pages.grid(items, (CELL_W, CELL_H))}</body></html>', headers=headers)


def attachment(body, content_type, filename, **kw):
    return Response(body=body, content_type=content_type,
                    headers=[("Content-Disposition", f'attachment; filename="{filename}"')], **kw)


PDF = b"%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n"
BIN = bytes(range(256)) * 64
CUT = b"x" * (1 << 20)
BIG = b"z" * (4 << 20)
OPEN = "https://tirtapasarnusa.id/__tpn_app_open_download__"

# The hub's grid: (key, tag, attributes).
ITEMS = [
    ("attach-txt", "a", {"href": "/files/catatan"}),
    ("attach-pdf", "a", {"href": "/files/laporan"}),
    ("octet-slow", "a", {"href": "/files/data"}),
    ("blob-chart", "div", {"onclick": "tpnSaveBlob('chart.png')"}),
    ("blob-unnamed", "div", {"onclick": "tpnSaveBlob('')"}),
    ("data-link", "a", {"href": "data:text/plain;charset=utf-8,halo%20dunia", "download": "halo.txt"}),
    ("cut-off", "a", {"href": "/files/putus"}),
    ("members-only", "a", {"href": "/files/khusus"}),
    ("moved", "a", {"href": "/files/pindah"}),
    ("post-form", "div", {"onclick": "tpnPostForm('/files/kiriman')"}),
    ("cmd-open", "a", {"href": OPEN}),
    ("cmd-folder", "a", {"href": OPEN + "?dir=1"}),
    ("hang-up", "a", {"href": "/files/tutup", "download": "tutup.txt"}),
    ("big", "a", {"href": "/files/besar"}),
]
KEYS = [k for k, _, _ in ITEMS]
NAVIGATING = {"attach-txt", "attach-pdf", "octet-slow", "cut-off", "members-only", "moved", "post-form", "big"}
POSTED = b"dibuat dari formulir\n"
# The member's session: a cookie that page scripts cannot read, set by the hub.
SESSION = "sesi=rahasia-e2e"
MEMBERS_ONLY = b"hanya untuk member\n" * 1000
# Where a moved file is now; it is saved under the last segment of this address, decoded.
MOVED_TO = "/files/arsip/laporan%20akhir.bin"


# The second hub: one request per download, whole files only, and only the member's page saves.
OUTSIDE = "https://example.org"  # an ad's host
WIDGET = "https://chart.tirtapasarnusa.id"  # a service host's frame
ONCE_ITEMS = [
    ("once", "a", {"href": "/files/sekali"}),
    ("counted", "a", {"href": "/files/hitung"}),
    ("ad-frames", "div", {"onclick": f"tpnFrame('{OUTSIDE}/iklan-blob');tpnFrame('{OUTSIDE}/iklan-lampiran');"
                                     f"tpnFrame('{OUTSIDE}/iklan-gambar')"}),
    ("widget", "div", {"onclick": f"tpnFrame('{WIDGET}/grafik')"}),
    ("widget-attachment", "div", {"onclick": f"tpnFrame('{WIDGET}/files/grafik-ekspor')"}),
    # Frames whose own address answers with an attachment, at once or through a redirect: the
    # first request of a frame carries the hub's address as its Referer.
    ("ad-attachment", "div", {"onclick": f"tpnFrame('{OUTSIDE}/files/iklan-langsung')"}),
    ("ad-redirect", "div", {"onclick": f"tpnFrame('{OUTSIDE}/iklan-alih')"}),
    ("ad-hang-up", "div", {"onclick": f"tpnFrame('{OUTSIDE}/iklan-putus')"}),
    ("chart-click", "div", {"onclick": "tpnSaveChart('chart.png', false)"}),
    ("chart-event", "div", {"onclick": "tpnSaveChart('chart.png', true)"}),
    ("stalled", "a", {"href": "/files/macet"}),
    ("cmd-open", "a", {"href": OPEN}),
]
ONCE_NAVIGATING = {"once", "counted", "stalled"}
EXPORT = b"tanggal,harga\n2026-12-18,1000\n"
# A frame's page that saves a blob of its own making as soon as it loads, then says so.
FRAME_BLOB = """<script>
var a = document.createElement('a');
a.href = URL.createObjectURL(new Blob(['NAME dari bingkai']));
a.download = 'NAME';
document.body.appendChild(a);
a.click();
setTimeout(function () { fetch('/dicoba?NAME'); }, 300);
</script>"""
# An ad's frame that saves a picture of its own making from links outside its document, by
# click() and by a click event, then says so.
FRAME_PICTURE = """<script>
var c = document.createElement('canvas');
c.getContext('2d').fillRect(0, 0, 10, 10);
var a = document.createElement('a');
a.href = c.toDataURL('image/png');
a.download = 'iklan.png';
a.click();
var b = document.createElement('a');
b.href = 'data:text/plain,pwned';
b.download = 'iklan.txt';
b.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));
setTimeout(function () { fetch('/dicoba?iklan.png'); }, 300);
</script>"""
# An ad's frame whose download link of its own host gets no answer at all: the download fails
# before the web view asks where to save it.
FRAME_HANG_UP = """<a id=a href="/files/iklan-putus" download="putus.txt">x</a>
<script>document.getElementById('a').click();</script>"""


def single_use():
    """An export link that works once: later hits answer 410 Gone."""
    used = []

    def answer(req):
        used.append(req)
        if len(used) > 1:
            return Response(status=410, body=b"gone", content_type="text/plain")
        return attachment(EXPORT, "text/csv", "ekspor.csv")
    return answer


def counted():
    n = []

    def answer(req):
        n.append(req)
        return attachment(f"unduhan ke-{len(n)}\n", "text/plain", "hitung.txt")
    return answer


def members_only(req):
    """A file that the service gives only to a signed-in member."""
    cookies = [c.strip() for c in req.headers.get("cookie", "").split(";")]
    if SESSION not in cookies:
        return Response(status=403, body=b"forbidden", content_type="text/plain")
    return attachment(MEMBERS_ONLY, "text/plain", "khusus.txt")


class Hub:
    def __init__(self, w, items=ITEMS):
        self.w = w
        self.keys = [k for k, _, _ in items]
        svc = w.service
        svc.route(SERVICE_HOST, "/report", Response(status=204))
        svc.route(MEMBER_HOST, "/report", Response(status=204))
        svc.route(MEMBER_HOST, RETRY_PATH,
                  hub_page(items, headers=[("Set-Cookie", SESSION + "; Path=/; Secure; HttpOnly")]))
        svc.route(MEMBER_HOST, "/files/khusus", members_only)
        svc.route(MEMBER_HOST, "/files/pindah", redirect(MOVED_TO))
        svc.route(MEMBER_HOST, MOVED_TO, Response(body=BIN[:1000], content_type="application/octet-stream"))
        svc.route(MEMBER_HOST, "/files/kiriman", lambda req: attachment(POSTED, "text/plain", "kiriman.txt")
                  if req.method == "POST" and req.body == b"isi=laporan" else Response(status=405))
        svc.route(MEMBER_HOST, "/files/catatan",
                  attachment("catatan baru\n", "text/plain; charset=utf-8", "catatan.txt"))
        svc.route(MEMBER_HOST, "/files/laporan", attachment(PDF, "application/pdf", "laporan.pdf"))
        svc.route(MEMBER_HOST, "/files/data", Response(body=BIN, content_type="application/octet-stream", delay=1.5))
        svc.route(MEMBER_HOST, "/files/putus", attachment(CUT, "application/octet-stream", "putus.bin",
                                                          cut_after=64 * 1024))
        svc.route(MEMBER_HOST, "/files/tutup", Response(hang_up=True))
        svc.route(MEMBER_HOST, "/files/besar", attachment(BIG, "application/octet-stream", "besar.bin"))

    def reports(self, since=0, **match):
        return page_reports(self.w.service, since, **match)

    def wait_report(self, since, timeout=40, **match):
        return wait_page_report(self.w.service, since, timeout, **match)

    def latest(self, since=0):
        """The report the hub sent last among those logged after `since` (None if none)."""
        return max(self.reports(since), key=lambda r: int(r["n"]), default=None)

    def open(self):
        mark = self.w.service.mark()
        second = self.w.start_client("tpn-app://auth?code=e2e")
        assert second.wait(20) == 0, second.stderr()
        load = self.wait_report(mark, ev="load")
        return self.wait_report(mark, ev="mark", doc=load["doc"])

    def click(self, win, key):
        """Clicks a grid item; returns the log index from before the click. The page's report
        of a click on a link that starts a navigation may be lost (requests of a page being
        left are held back), so only the others are waited for."""
        mark = self.w.service.mark()
        _, (x, y) = cell(self.keys.index(key))
        self._click_at(win, x, y)
        if key not in NAVIGATING:
            self.wait_report(mark, ev="click", k=key)
        return mark

    def _click_at(self, win, x, y):
        g = self.w.x.geometry(win)
        subprocess.run(["xdotool", "mousemove", str(g.x + x), str(g.y + y), "sleep", "0.05", "click", "1"],
                       env=self.w.env, check=True, timeout=20, capture_output=True)

    def toast(self, since, text):
        """Waits for the toast to read `text`; returns (background, {link: (x, y)})."""
        r = wait_until(
            lambda: next((q for q in self.reports(since, ev="toast") if q["toast"].split("|")[1:2] == [text]), None),
            40, f"the toast to read {text!r}; reports:\n{self.w.service.describe()}")
        parts = r["toast"].split("|")[1:]
        links = {}
        for p in parts[2:]:
            name, at = p.split("@")
            links[name] = tuple(int(v) for v in at.split(","))
        return parts[1], links

    def click_toast_link(self, win, links, name):
        x, y = links[name]
        self._click_at(win, x, y)


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Downloads(unittest.TestCase):
    def test_downloads_are_saved_without_loss_announced_and_opened(self):
        with World("downloads") as w:
            hub = Hub(w)
            folder = w.download_dir
            os.makedirs(folder)
            with open(os.path.join(folder, "catatan.txt"), "w") as f:
                f.write("milik member")
            client, win = w.launch()
            first = hub.open()
            doc, marker = first["doc"], first["page"]
            blue, red = "rgb(15, 23, 42)", "rgb(153, 27, 27)"

            # (key, the file it is saved as, its content, what the toast reads, its colour)
            saved = [
                ("attach-txt", "catatan (1).txt", b"catatan baru\n", "Tersimpan: catatan (1).txt", blue),
                ("attach-pdf", "laporan.pdf", PDF, "Tersimpan: laporan.pdf", blue),
                ("octet-slow", "data", BIN, "Tersimpan: data", blue),
                # Behind the member's HttpOnly session cookie: saved only when it is sent.
                ("members-only", "khusus.txt", MEMBERS_ONLY, "Tersimpan: khusus.txt", blue),
                # Redirected: named after the address it came from in the end.
                ("moved", "laporan akhir.bin", BIN[:1000], "Tersimpan: laporan akhir.bin", blue),
                # Made by a POST: the web view saves it (it cannot be asked for again).
                ("post-form", "kiriman.txt", POSTED, "Tersimpan: kiriman.txt", blue),
                ("data-link", "halo.txt", b"halo dunia", "Tersimpan: halo.txt", blue),
                ("blob-unnamed", "download", b"gambar ke-1", "Tersimpan: download", blue),
                ("blob-chart", "chart.png", b"gambar ke-2", "Tersimpan: chart.png", blue),
                ("blob-chart", "chart (1).png", b"gambar ke-3", "Tersimpan: chart (1).png", blue),
                ("cut-off", None, None, "Gagal menyimpan file.", red),
                # The member's link gets no answer at all: it fails before the web view asks
                # where to save it.
                ("hang-up", None, None, "Gagal menyimpan file.", red),
            ]
            expected = {"catatan.txt": b"milik member"}
            for key, name, content, text, colour in saved:
                with self.subTest(key=key, name=name):
                    seen = int(hub.latest()["seen"])
                    mark = hub.click(win, key)
                    background, links = hub.toast(mark, text)
                    if key == "octet-slow":
                        # The navigation raised the overlay over the hub; the download took it away.
                        self.assertGreater(int(hub.latest(mark)["seen"]), seen)
                    self.assertEqual(background, colour)
                    self.assertEqual(sorted(links), ["Buka", "Folder"] if name else [])
                    if name:
                        expected[name] = content
                        wait_until(lambda: name in listing(folder) and read(os.path.join(folder, name)) == content,
                                   10, f"{name} to be saved whole")
                    # Nothing else in the folder: no partial file, nothing replaced, nothing lost.
                    self.assertTrue(holds_for(lambda: listing(folder) == sorted(expected), 0.5), listing(folder))
                    for n, c in expected.items():
                        self.assertEqual(read(os.path.join(folder, n)), c, n)
                    # The hub stays, unmarked again, without an overlay.
                    self.assertEqual({r["doc"] for r in hub.reports(mark, ev="load")}, set())
                    self.assertEqual([r["page"] for r in hub.reports(mark, ev="mark")], [])
                    # The overlay goes by a script of its own, maybe after the toast's. Left
                    # behind, it would stay 20 s.
                    wait_until(lambda: hub.latest(mark)["ov"] == "false", 10, "the overlay to go")
                    if name == "chart (1).png":
                        # "Buka" in this toast opens the second chart.
                        last = os.path.join(folder, name)
                        hub.click_toast_link(win, links, "Buka")
                        wait_until(lambda: w.opened_files() == [last], 15, f"{last} to be opened")
                        # With a startup id, so the opened file's window may come to the front.
                        self.assertRegex(w.launches("opener")[-1][1] or "", r"_TIME[1-9][0-9]*$")
            # No file can be made in the folder (mounted read-only over itself; root writes
            # anywhere else): the download fails at once and nothing in the folder changes.
            subprocess.run(["mount", "--bind", folder, folder], check=True)
            try:
                subprocess.run(["mount", "-o", "remount,bind,ro", folder], check=True)
                for key in ("attach-pdf", "blob-chart"):
                    with self.subTest(key=key, folder="read-only"):
                        mark = hub.click(win, key)
                        background, links = hub.toast(mark, "Gagal menyimpan file.")
                        self.assertEqual((background, links), (red, {}))
                        self.assertEqual(listing(folder), sorted(expected))
            finally:
                subprocess.run(["umount", folder], check=True)
            self.assertEqual(w.service.requests(path="/files/putus")[0].method, "GET")
            # The web view's own request is the one saved, with its cookies (the HttpOnly session
            # too): the service sees it once.
            fetched = w.service.requests(path="/files/khusus")
            self.assertEqual(len(fetched), 1, [str(r) for r in fetched])
            self.assertIn(SESSION, fetched[0].headers.get("cookie", ""))
            self.assertEqual([r.method for r in w.service.requests(path="/files/kiriman")], ["POST"])
            self.assertEqual(w.opened_urls(), [])

            # The failed download left the last download as it was.
            hub.click(win, "cmd-open")
            wait_until(lambda: w.opened_files() == [last, last], 15, f"{last} to be opened again")

            # "Folder" without a file manager on the bus: the folder is opened instead.
            hub.click(win, "cmd-folder")
            wait_until(lambda: w.opened_files() == [last, last, folder], 15, "the folder to be opened")
            # With one: the file is shown, selected, and nothing else is opened.
            w.start_file_manager()
            hub.click(win, "cmd-folder")
            wait_until(lambda: w.shown_items(), 15, "the file manager to be called")
            method, uri = w.shown_items()[0].split(" ", 1)
            self.assertEqual((method, urlsplit(uri).scheme, unquote(urlsplit(uri).path)), ("ShowItems", "file", last))
            self.assertRegex(w.shown_items_startup_ids()[0], r"_TIME[1-9][0-9]*$")
            self.assertEqual(len(w.shown_items()), 1)
            self.assertTrue(holds_for(lambda: len(w.opened_files()) == 3, 1.0), w.opened_files())

            # Once the file is gone, neither link does anything visible.
            os.remove(last)
            for key in ("cmd-open", "cmd-folder"):
                hub.click(win, key)
            self.assertTrue(holds_for(lambda: len(w.opened_files()) == 3 and len(w.shown_items()) == 1, 2.0),
                            (w.opened_files(), w.shown_items()))
            self.assertEqual(marker, hub.reports(0, ev="mark", doc=doc)[-1]["page"])
            self.assertTrue(client.running())

            # The folder fills up while a file arrives (a small file system of its own, over
            # the folder to the world's end): the download fails, nothing of it is left, and
            # the service was asked once.
            with self.subTest(folder="full"):
                subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tpn-e2e-full", folder], check=True)
                w.on_teardown(lambda: subprocess.run(["umount", folder], check=True))
                mark = hub.click(win, "big")
                background, links = hub.toast(mark, "Gagal menyimpan file.")
                self.assertEqual((background, links), (red, {}))
                self.assertTrue(holds_for(lambda: listing(folder) == [], 1.0), listing(folder))
                self.assertEqual(len(w.service.requests(path="/files/besar")), 1)

    def test_each_download_is_one_request_saved_whole_and_only_from_the_members_page(self):
        with World("downloads_once") as w:
            hub = Hub(w, ONCE_ITEMS)
            svc = w.service
            svc.route(MEMBER_HOST, "/files/sekali", single_use())
            svc.route(MEMBER_HOST, "/files/hitung", counted())
            svc.route(MEMBER_HOST, "/files/macet", attachment(CUT, "application/octet-stream", "macet.bin",
                                                              stall_after=64 * 1024, stall_for=300))
            for host in ("example.org", "chart.tirtapasarnusa.id"):
                svc.route(host, "/dicoba", Response(status=204))
            svc.route("example.org", "/iklan-blob", html(FRAME_BLOB.replace("NAME", "iklan.txt")))
            # The ad's frame goes to an attachment of its own host.
            svc.route("example.org", "/iklan-lampiran",
                      html("<script>location.href = '/files/iklan';</script>"))
            svc.route("example.org", "/files/iklan", attachment(b"pwned\n", "text/plain", "iklan.txt"))
            svc.route("chart.tirtapasarnusa.id", "/grafik", html(FRAME_BLOB.replace("NAME", "grafik.txt")))
            svc.route("example.org", "/iklan-gambar", html(FRAME_PICTURE))
            svc.route("example.org", "/files/iklan-langsung", attachment(b"pwned\n", "text/plain", "langsung.txt"))
            svc.route("example.org", "/iklan-alih", redirect("/files/iklan-alihan"))
            svc.route("example.org", "/files/iklan-alihan", attachment(b"pwned\n", "text/plain", "alihan.txt"))
            svc.route("example.org", "/iklan-putus", html(FRAME_HANG_UP))
            svc.route("example.org", "/files/iklan-putus", Response(hang_up=True))
            svc.route("chart.tirtapasarnusa.id", "/files/grafik-ekspor",
                      attachment(EXPORT, "text/csv", "grafik.csv"))
            svc.route(MEMBER_HOST, "/gambar", Response(status=204))

            def picture():
                """The picture the hub sent last before saving it, decoded from its data: URL."""
                body = svc.requests(host=MEMBER_HOST, path="/gambar")[-1].body.decode()
                self.assertTrue(body.startswith("data:image/png;base64,"), body[:40])
                return base64.b64decode(body.split(",", 1)[1])
            folder = w.download_dir
            client, win = w.launch()
            hub.open()

            def clicked(key):
                mark = hub.click(win, key) if key not in ONCE_NAVIGATING else None
                if mark is None:
                    mark = svc.mark()
                    _, (x, y) = cell(hub.keys.index(key))
                    hub._click_at(win, x, y)
                return mark

            # (key, times, saved as, content (or what gives it), requests at the service)
            rows = [
                ("once", 1, ["ekspor.csv"], [EXPORT], ("/files/sekali", 1)),
                ("counted", 3, ["hitung.txt", "hitung (1).txt", "hitung (2).txt"],
                 [b"unduhan ke-1\n", b"unduhan ke-2\n", b"unduhan ke-3\n"], ("/files/hitung", 3)),
                # The member's page saves a chart from a link outside its document.
                ("chart-click", 1, ["chart.png"], [picture], None),
                ("chart-event", 1, ["chart (1).png"], [picture], None),
                ("widget", 1, ["grafik.txt"], [b"grafik.txt dari bingkai"], None),
                # A service host's frame whose own address is the attachment.
                ("widget-attachment", 1, ["grafik.csv"], [EXPORT], ("/files/grafik-ekspor", 1)),
            ]
            saved = set()
            for key, times, names, bodies, counted_at in rows:
                with self.subTest(key=key):
                    for name, body in zip(names, bodies):
                        mark = clicked(key)
                        hub.toast(mark, f"Tersimpan: {name}")
                        self.assertEqual(read(os.path.join(folder, name)), body() if callable(body) else body)
                        saved.add(name)
                    self.assertEqual(listing(folder), sorted(saved))
                    if counted_at:
                        path, n = counted_at
                        self.assertEqual(len(svc.requests(path=path)), n, svc.describe())
            last = os.path.join(folder, "grafik.csv")

            # An outside frame's downloads: (key, what the ad's frames asked the service for,
            # the attachment the web view fetched, once).
            refused = [
                ("ad-frames", ["/dicoba?iklan.txt", "/files/iklan", "/dicoba?iklan.png"], "/files/iklan"),
                ("ad-attachment", ["/files/iklan-langsung"], "/files/iklan-langsung"),
                ("ad-redirect", ["/iklan-alih", "/files/iklan-alihan"], "/files/iklan-alihan"),
                ("ad-hang-up", ["/files/iklan-putus"], None),
            ]
            for opened, (key, asked, once) in enumerate(refused, 1):
                with self.subTest(key=key):
                    mark = hub.click(win, key)
                    for path in asked:
                        svc.wait_for(host="example.org", path=path, since=mark, timeout=40)
                    # Nothing saved, nothing announced (an earlier toast may go away), and
                    # "Buka" still opens the member's file.
                    def toasts():
                        return [r["toast"] for r in hub.reports(mark, ev="toast") if r["toast"]]
                    self.assertTrue(holds_for(lambda: listing(folder) == sorted(saved) and not toasts(), 3),
                                    (listing(folder), toasts()))
                    if once:
                        self.assertEqual(len(svc.requests(host="example.org", path=once)), 1)
                    hub.click(win, "cmd-open")
                    wait_until(lambda: w.opened_files() == [last] * opened, 15, f"{last} to be opened")

            with self.subTest(key="stalled"):
                clicked("stalled")
                svc.wait_for(host=MEMBER_HOST, path="/files/macet", timeout=40)

                def partials():
                    return [n for n in listing(folder) if n not in saved]
                # While the engine takes the partial over it briefly holds a hidden temporary
                # file of its own (".goutputstream-…") beside it; what stays is ours alone.
                wait_until(lambda: partials() and all(n.startswith(".macet.bin.") for n in partials()),
                           40, "only the hidden partial files of the stalled download")
                self.assertFalse(os.path.exists(os.path.join(folder, "macet.bin")))
                # Killed while it runs, then started again: nothing of it is left. (The engine's
                # own processes may clear up after a killed client; the partial files of one
                # that the system ended outright stay, as these of a process long gone.)
                os.kill(client.pid, 9)
                client.wait(20)
                for leftover in (".laporan.pdf.2147483001-1.tpn-partial",
                                 ".laporan.pdf.2147483001-1.tpn-partial.wkdownload"):
                    with open(os.path.join(folder, leftover), "wb") as f:
                        f.write(b"setengah")
                w.launch()
                wait_until(lambda: not partials(), 40, f"the partial files to go: {partials()}")
                self.assertEqual(listing(folder), sorted(saved))
                self.assertEqual(len(svc.requests(path="/files/macet")), 1)

    def test_without_a_configured_folder_downloads_go_to_downloads_in_the_home_folder(self):
        with World("downloads_home", download_dir=None) as w:
            hub = Hub(w)
            client, win = w.launch()
            hub.open()
            mark = hub.click(win, "attach-pdf")
            hub.toast(mark, "Tersimpan: laporan.pdf")
            home = w.env["HOME"]
            wait_until(lambda: listing(os.path.join(home, "Downloads")) == ["laporan.pdf"], 20,
                       "the file in ~/Downloads")
            self.assertEqual(read(os.path.join(home, "Downloads", "laporan.pdf")), PDF)
            self.assertNotIn("laporan.pdf", listing(home))
            self.assertTrue(client.running())


if __name__ == "__main__":
    unittest.main()
