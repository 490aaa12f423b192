"""The harness itself, proven with WebKitGTK's own browser: a WebKit page reaches the fake
service over trusted HTTPS, the fake system browser records what it is asked to open, cookies
land in the client's store, and a world leaves nothing running behind it."""

import sqlite3
import ssl
import subprocess
import unittest
import urllib.request

from tpn_e2e import World, html, namespace, namespace_processes, set_cookies, settings


class Harness(unittest.TestCase):
    def test_webkit_page_reaches_fake_service_over_trusted_https(self):
        with World("harness_https") as w:
            w.service.route("vip.tirtapasarnusa.id", "/hello", html("<h1>halo</h1>", title="Halo"))
            mb = w.start([settings.MINIBROWSER, "https://vip.tirtapasarnusa.id/hello?x=1"])
            req = w.service.wait_for(host="vip.tirtapasarnusa.id", path="/hello")
            self.assertEqual(req.path, "/hello?x=1")
            self.assertEqual(req.scheme, "https")
            self.assertEqual(req.method, "GET")
            self.assertIn("user-agent", req.headers)
            w.x.wait_window("Halo", pid=mb.pid)
            w.x.screenshot(w.artifact(".png"))
            self.assertEqual(w.service.tls_errors, [])

    def test_every_mapped_host_answers_on_both_ports_with_the_test_ca(self):
        with World("harness_hosts") as w:
            ctx = ssl.create_default_context(cafile=namespace.SYSTEM_BUNDLE)
            for host in namespace.ALL_HOSTS:
                w.service.route(host, "/who", html(host))
                for scheme in ("https", "http"):
                    with urllib.request.urlopen(f"{scheme}://{host}/who", context=ctx if scheme == "https" else None,
                                                timeout=10) as r:
                        self.assertIn(host.encode(), r.read())
            self.assertEqual(len(w.service.requests(path="/who")), 2 * len(namespace.ALL_HOSTS))
            # An address nobody routed is a logged 404.
            with self.assertRaises(urllib.error.HTTPError) as e:
                urllib.request.urlopen("https://tirtapasarnusa.id/none", context=ctx, timeout=10)
            self.assertEqual(e.exception.code, 404)
            self.assertEqual(len(w.service.requests(path="/none")), 1)

    def test_fake_system_browser_records_opened_urls(self):
        with World("harness_browser") as w:
            urls = ["https://example.org/a?b=1", "http://www.example.org/", "mailto:cs@example.org", "tg://resolve?domain=x"]
            for u in urls:
                # gio returns once the handler is started, not once it has run: one at a time,
                # so that the record's order is the order of the calls.
                subprocess.run(["gio", "open", u], env=w.env, timeout=20, check=True, capture_output=True)
                w.wait_opened(lambda got, u=u: got == u)
            self.assertEqual(w.opened_urls(), urls)

    def test_cookies_set_by_the_service_land_in_the_client_store(self):
        with World("harness_cookies") as w:
            w.service.route("vip.tirtapasarnusa.id", "/set", set_cookies(
                "tpn_vip_sid=abc; Path=/; Max-Age=86400; Secure; HttpOnly", "other=1; Path=/; Max-Age=86400"))
            w.store_cookies_via("https://vip.tirtapasarnusa.id/set")
            with sqlite3.connect(w.cookie_db) as db:
                rows = set(db.execute("select name, host from moz_cookies"))
            self.assertEqual(rows, {("tpn_vip_sid", "vip.tirtapasarnusa.id"), ("other", "vip.tirtapasarnusa.id")})

    def test_a_world_leaves_no_process_behind(self):
        with World("harness_cleanup") as w:
            w.start([settings.MINIBROWSER, "https://tirtapasarnusa.id/"])
            w.service.wait_for(host="tirtapasarnusa.id")
            self.assertTrue(namespace_processes())
        self.assertEqual(namespace_processes(), [])


if __name__ == "__main__":
    unittest.main()
