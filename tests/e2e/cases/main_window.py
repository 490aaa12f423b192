"""The main window on a first run: its title, size, place, page and limits."""

import unittest

from tpn_e2e import MEMBER_HOST, SCREEN, TITLE, World, holds_for, wait_until


class MainWindow(unittest.TestCase):
    def test_first_run_opens_centred_titled_focused_window_on_the_login_page(self):
        with World("first_run") as w:
            client, win = w.launch()
            self.assertEqual(w.x.title(win), TITLE)
            g = w.x.geometry(win)
            self.assertEqual((g.width, g.height), (1360, 860))
            self.assertTrue(g.is_centred(SCREEN), g)
            wait_until(lambda: w.x.active_window() == win, 20, "the window to have the focus")
            self.assertFalse(w.x.is_maximized(win))
            # Exactly one window, and no cookie: the client stays on its own login page and
            # never asks the member area for its login address.
            self.assertEqual(w.x.windows(TITLE), [win])
            self.assertTrue(holds_for(lambda: not w.service.requests(host=MEMBER_HOST, path="/login"), 3))
            # The page is drawn: the web view's area is not one flat colour.
            shot = w.x.screenshot(w.artifact(".png"))
            wait_until(lambda: w.x.region_stddev(w.x.screenshot(shot), g) > 0.02, 20,
                       "the login page to be drawn in the window")
            self.assertTrue(client.running())

    def test_client_area_cannot_be_made_smaller_than_960_by_600(self):
        with World("min_size") as w:
            client, win = w.launch()
            self.assertEqual(w.x.min_size(win), (960, 600))
            # Resizing works at all ...
            w.x.resize(win, 1100, 700)
            wait_until(lambda: (w.x.geometry(win).width, w.x.geometry(win).height) == (1100, 700), 20,
                       "the window to take 1100x700")
            # ... but stops at the minimum, in each direction and in both.
            for size, expected in [((500, 300), (960, 600)), ((959, 800), (960, 800)), ((1200, 100), (1200, 600))]:
                w.x.resize(win, *size)
                wait_until(lambda: (w.x.geometry(win).width, w.x.geometry(win).height) == expected, 20,
                           f"a request for {size} to end at {expected} (now {w.x.geometry(win)})")
            self.assertTrue(client.running())


if __name__ == "__main__":
    unittest.main()
