"""Where the window goes at start: the member area's login address when the client's cookie
store holds a `tpn_vip_sid` cookie that it would send there, its own login page otherwise.

Each case signs in through the client's own login page in a first run: the test types into the
form, which posts to the member host; the fake service answers with the case's cookies (directly
or after a redirect to the host that sets them). The next start is then watched."""

import os
import unittest

from tpn_e2e import MEMBER_HOST, MEMBER_LOGIN_PATH, World, holds_for, html, redirect, wait_until

PERSIST = "Path=/; Max-Age=86400; Secure; HttpOnly"

# (name, the host whose page sets the cookies, Set-Cookie values, goes to the member area)
CASES = [
    ("exact_name_on_member_host", MEMBER_HOST, [f"tpn_vip_sid=s1; {PERSIST}"], True),
    ("exact_name_among_others", MEMBER_HOST, [f"a=1; {PERSIST}", f"tpn_vip_sid=; {PERSIST}", f"z=2; {PERSIST}"], True),
    ("domain_cookie_from_sibling_host", "www.tirtapasarnusa.id",
     [f"tpn_vip_sid=s1; Domain=tirtapasarnusa.id; {PERSIST}"], True),
    ("name_in_other_case", MEMBER_HOST, [f"TPN_VIP_SID=s1; {PERSIST}", f"Tpn_Vip_Sid=s1; {PERSIST}"], False),
    ("longer_and_shorter_names", MEMBER_HOST, [f"tpn_vip_sid2=s1; {PERSIST}", f"tpn_vip_si=s1; {PERSIST}",
                                               f"x_tpn_vip_sid=s1; {PERSIST}"], False),
    ("host_only_cookie_of_another_host", "www.tirtapasarnusa.id", [f"tpn_vip_sid=s1; {PERSIST}"], False),
    ("cookie_for_another_path", MEMBER_HOST, ["tpn_vip_sid=s1; Path=/account; Max-Age=86400; Secure"], False),
]


def stored_cookies(w):
    """(name, host, path) of the cookies in the client's cookie database."""
    return set(w.cookie_rows("select name, host, path from moz_cookies"))


class StartPage(unittest.TestCase):
    def test_start_page_follows_the_stored_sign_in_cookie(self):
        for name, setter, cookies, goes in CASES:
            with self.subTest(name), World(f"start_page_{name}") as w:
                landing = html("<h1>Selamat datang</h1>", headers=[("Set-Cookie", c) for c in cookies])
                if setter == MEMBER_HOST:
                    w.service.route(MEMBER_HOST, MEMBER_LOGIN_PATH, lambda r: landing if r.method == "POST"
                                    else html("<h1>Area member</h1>"))
                else:
                    w.service.route(MEMBER_HOST, MEMBER_LOGIN_PATH, lambda r: redirect(f"https://{setter}/welcome", 303)
                                    if r.method == "POST" else html("<h1>Area member</h1>"))
                    w.service.route(setter, "/welcome", landing)

                client, win = w.launch()
                post = w.sign_in_on_login_page(win, "anggota@example.org", "rahasia-123")
                self.assertIn(b"email=anggota%40example.org", post.body)
                if setter != MEMBER_HOST:
                    w.service.wait_for(host=setter, path="/welcome")
                names = {c.split("=")[0] for c in cookies}
                wait_until(lambda: names <= {c[0] for c in stored_cookies(w)}, 15,
                           f"the client to store the cookies {names}")
                self.assertEqual(w.close_and_wait(client, win), 0)

                mark = w.service.mark()
                client, win = w.launch()
                if goes:
                    req = w.service.wait_for(host=MEMBER_HOST, path=MEMBER_LOGIN_PATH, method="GET", since=mark)
                    self.assertEqual(req.scheme, "https")
                    self.assertIn("tpn_vip_sid", req.headers.get("cookie", ""))
                else:
                    self.assertTrue(holds_for(
                        lambda: not w.service.requests(host=MEMBER_HOST, path=MEMBER_LOGIN_PATH, method="GET"), 4),
                        w.service.describe())
                wait_until(lambda: w.x.active_window() == win, 20, "the window to have the focus")
                self.assertEqual(w.close_and_wait(client, win), 0)

    def test_damaged_cookie_store_leaves_the_window_on_the_login_page(self):
        with World("start_page_damaged_store") as w:
            os.makedirs(w.data_dir, exist_ok=True)
            with open(w.cookie_db, "wb") as f:
                f.write(b"SQLite format 3\0" + b"\xff" * 4000)
            client, win = w.launch()
            wait_until(lambda: w.x.active_window() == win, 20, "the window to have the focus")
            self.assertTrue(holds_for(lambda: not w.service.requests(host=MEMBER_HOST, path=MEMBER_LOGIN_PATH), 3))
            self.assertTrue(client.running())
            self.assertEqual(w.close_and_wait(client, win), 0)


if __name__ == "__main__":
    unittest.main()
