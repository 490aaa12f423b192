"""Fake service pages that report what happens to them, and a hub page to start from.

Every page made by `page()` reports to its own host (GET /report?...): when it loads, each time
its page marker (window.__tpnAppPage) changes, each click (with the key of the clicked element),
and whenever the loading overlay appears in it or goes away. Each document carries a random id,
so "the page stays" means: the next report still comes from the same document. `Site` routes the
reports, brings the client to a hub page and reads the reports back.
"""

import html as htmlmod
import subprocess
from urllib.parse import parse_qsl, urlsplit

from .service import Response, html
from .waiting import wait_until
from .world import MEMBER_HOST, client_version

RETRY_PATH = "/login"  # the retry address is /login?e=app_login
COMPLETION_PATH = "/auth/app"
SERVICE = ["tirtapasarnusa.id", "vip.tirtapasarnusa.id", "www.tirtapasarnusa.id", "chart.tirtapasarnusa.id"]
OUTSIDE = ["example.org", "www.example.org", "cdn.example.net", "evil-tirtapasarnusa.id",
           "tirtapasarnusa.id.evil.example"]

# Reports to the page's own host; runs in every fake page, main frame or sub-frame. Every report
# carries the page's marker and whether the loading overlay is in it ("ov"). A page being left
# cannot send anything while the next one loads (the web view holds back its requests), so a page
# that sees the overlay also notes its document id in the tab's session storage; the next page of
# the same origin reports that note ("seen") when it loads, and so any other note ("note") that a
# page leaves for the next one. The member has seen this version's what's-new panel (it would
# cover part of the screenshots).
REPORTER = r"""
(function () {
  try { localStorage.setItem('tpnAppSeenVersion', '%VERSION%'); } catch (e) {}
  var doc = Math.random().toString(36).slice(2, 10);
  var name = document.documentElement.getAttribute('data-name') || '';
  var ID = 'tpn-app-loading';
  function report(ev, extra) {
    var q = 'ev=' + ev + '&doc=' + doc + '&name=' + encodeURIComponent(name) +
      '&page=' + String(window.__tpnAppPage) + '&desktop=' + String(window.__TPN_DESKTOP__) +
      '&frame=' + (window.top === window ? 'top' : 'sub') +
      '&ov=' + !!document.getElementById(ID) + (extra || '');
    try { fetch('/report?' + q, {cache: 'no-store'}).catch(function () {}); } catch (e) {}
  }
  window.tpnReport = report;
  function take(key) {
    try { var v = sessionStorage.getItem(key) || ''; sessionStorage.removeItem(key); return v; } catch (e) { return ''; }
  }
  var seen = take('tpnSeenOverlay'), note = take('tpnNote');
  var marker, overlay = false;
  setInterval(function () {
    if (window.__tpnAppPage !== marker) { marker = window.__tpnAppPage; report('mark'); }
    var now = !!document.getElementById(ID);
    if (now !== overlay) { overlay = now; report(now ? 'overlay' : 'overlay-gone'); }
  }, 50);
  new MutationObserver(function () {
    if (document.getElementById(ID)) {
      try { sessionStorage.setItem('tpnSeenOverlay', doc); } catch (e) {}
    }
  }).observe(document.documentElement, {childList: true, subtree: true});
  document.addEventListener('click', function (e) {
    var el = e.target && e.target.closest ? e.target.closest('[data-k]') : null;
    report('click', '&k=' + (el ? el.getAttribute('data-k') : ''));
  }, true);
  report('load', '&seen=' + seen + '&note=' + encodeURIComponent(note));
})();
""".replace("%VERSION%", client_version())

CELL_W, CELL_H, COLS = 320, 70, 4


def cell(i, size=(CELL_W, CELL_H)):
    """Top-left corner and centre, in page pixels, of grid cell `i` for cells of `size`."""
    w, h = size
    left, top = 12 + (i % COLS) * (w + 12), 12 + (i // COLS) * (h + 12)
    return (left, top), (left + w // 2, top + h // 2)


def grid(items, size=(CELL_W, CELL_H)):
    """The HTML of `items`, (key, tag, attributes), laid out in the grid in order."""
    w, h = size
    parts = []
    for i, (key, tag, attrs) in enumerate(items):
        (left, top), _ = cell(i, size)
        a = "".join(f' {k}="{htmlmod.escape(v)}"' for k, v in attrs.items())
        style = (f"position:fixed;left:{left}px;top:{top}px;width:{w}px;height:{h}px;"
                 "display:block;box-sizing:border-box;border:2px solid #2a6;background:#eef8f0;"
                 "font:14px sans-serif;color:#123;padding:6px;overflow:hidden")
        parts.append(f'<{tag} data-k="{key}" style="{style}"{a}>{htmlmod.escape(key)}</{tag}>')
    return "".join(parts)


def page(name, items=(), extra="", lang="id", delay=0.0, head=""):
    """A fake service page: `items` are (key, tag, attributes) laid out in the grid in order."""
    return html(
        f'<!doctype html><html lang="{lang}" data-name="{name}"><head><meta charset=utf-8>'
        f"<title>{name}</title><script>{REPORTER}</script>{head}</head>"
        f'<body style="margin:0;background:#fff">{grid(items)}{extra}</body></html>', delay=delay)


def click(w, win, i):
    """Clicks the middle of grid cell `i` with the pointer."""
    _, (x, y) = cell(i)
    click_at(w, win, x, y)


def click_reported(w, win, i, key, timeout=10):
    """Clicks grid cell `i` until its page reports a click on `key`; returns that report. A click
    on the loading overlay, which covers the whole page until it is taken away, reports no key,
    and one on the window's stand-in for it (shown above the web view until the client sees the
    overlay gone) reaches no page at all. The overlay goes by itself only after 20 s, so a wait
    that ends sooner still tells an overlay that stays behind from one that goes a little late
    on a busy machine."""
    def attempt():
        mark = w.service.mark()
        click(w, win, i)
        try:
            r = wait_page_report(w.service, mark, 3, ev="click", k=key)
        except AssertionError:
            return None
        return r

    return wait_until(attempt, timeout, f"a click on {key!r} to reach the page")


def click_at(w, win, x, y):
    """Clicks the page point (x, y) of the window with the pointer."""
    g = w.x.geometry(win)
    subprocess.run(["xdotool", "mousemove", str(g.x + x), str(g.y + y), "sleep", "0.05", "click", "1"],
                   env=w.env, check=True, timeout=20, capture_output=True)


def window_shot(w, win, path):
    """Takes a screenshot; returns a hash of the window's inner area in it."""
    g = w.x.geometry(win)
    w.x.screenshot(path)
    return w.x._run("convert", path, "-crop", f"{g.width}x{g.height}+{g.x}+{g.y}", "+repage", "-format", "%#",
                    "info:").strip()


def shade(w, win, path):
    """(mean brightness of the window's inner area, darkest pixel in a 160x80 area around its
    middle), both 0..1, in a fresh screenshot."""
    g = w.x.geometry(win)
    w.x.screenshot(path)

    def fx(crop, what):
        return float(w.x._run("convert", path, "-crop", crop, "+repage", "-colorspace", "Gray", "-format",
                              f"%[fx:{what}]", "info:").strip())

    middle = f"160x80+{g.x + g.width // 2 - 80}+{g.y + g.height // 2 - 40}"
    return fx(f"{g.width}x{g.height}+{g.x}+{g.y}", "mean"), fx(middle, "minima")


class Site:
    """The fake service's pages for one world and the reports its pages send."""

    def __init__(self, w):
        self.w = w
        self.hub = page("hub")
        svc = w.service
        for host in SERVICE + OUTSIDE:
            svc.route(host, "/report", Response(status=204))
        svc.route(MEMBER_HOST, RETRY_PATH, lambda r: self.hub)
        svc.route(MEMBER_HOST, COMPLETION_PATH, lambda r: self.hub)

    def reports(self, since=0, **match):
        """The reports logged after index `since` of the request log that match every field."""
        return page_reports(self.w.service, since, **match)

    def wait_report(self, since, timeout=40, **match):
        return wait_page_report(self.w.service, since, timeout, **match)

    def keep_log(self):
        """Keeps the request log (the pages' reports among it) in the artifacts folder."""
        with open(self.w.artifact(".requests.log"), "w") as f:
            f.write(self.w.service.describe() + "\n")

    def open_hub(self, hub=None, timeout=40):
        """Hands a sign-in link to the running client and waits for the hub to be marked (its
        load, frames included, has finished); returns the hub's first marked report."""
        if hub is not None:
            self.hub = hub
        mark = self.w.service.mark()
        second = self.w.start_client("tpn-app://auth?code=e2e")
        assert second.wait(20) == 0, second.stderr()
        load = self.wait_report(mark, timeout, name="hub", ev="load")
        return self.wait_report(mark, timeout, name="hub", ev="mark", doc=load["doc"])


def hub_items(links):
    """Grid items for links: (key, href, target)."""
    items = []
    for key, href, target in links:
        attrs = {"href": href}
        if target:
            attrs["target"] = target
        items.append((key, "a", attrs))
    return items


def page_reports(service, since=0, **match):
    """The pages' reports (GET /report?...) logged after index `since` of the service's request
    log that match every field given; each is the report's fields plus "host"."""
    out = []
    for r in service.requests()[since:]:
        if r.path_only != "/report":
            continue
        q = dict(parse_qsl(urlsplit(r.path).query, keep_blank_values=True))
        q["host"] = r.host
        if all(q.get(k) == v for k, v in match.items()):
            out.append(q)
    return out


def wait_page_report(service, since, timeout=40, **match):
    """Waits for the first report after `since` that matches every field given."""
    return wait_until(lambda: next(iter(page_reports(service, since, **match)), None), timeout,
                      f"a page report {match}; log:\n{service.describe()}")
