"""The remembered window: written when the client ends, applied at the next start, and
ignored when it is broken or would put the window where no monitor is."""

import json
import os
import signal
import unittest

from tpn_e2e import SCREEN, World, holds_for, namespace_processes, process_name, wait_until
from tpn_e2e.pages import Site, click_reported, page

# A chart that the member's click makes fullscreen; the page reports entering and leaving.
CHART = page("hub", [("full", "div", {
    "onclick": "this.requestFullscreen().catch(function (e) { tpnReport('fs-refused'); })"})],
    extra="<script>document.addEventListener('fullscreenchange', function () {"
          " tpnReport(document.fullscreenElement ? 'fs-on' : 'fs-off'); });</script>")

KEYS = {"x": int, "y": int, "width": int, "height": int, "maximized": bool, "visible": bool,
        "decorated": bool, "fullscreen": bool}


def record(x, y, width, height, maximized=False):
    return json.dumps({"main": {"x": x, "y": y, "width": width, "height": height, "maximized": maximized,
                                "visible": True, "decorated": True, "fullscreen": False}})


def settle(w, win, pred, what):
    """Waits until the window's geometry satisfies `pred` and returns it."""
    try:
        return wait_until(lambda: (lambda g: g if pred(g) else None)(w.x.geometry(win)), 20, what)
    except AssertionError as e:
        raise AssertionError(f"{e}; the window is at {w.x.geometry(win)}") from None


def on_screen(g):
    return (g.frame_x >= 0 and g.frame_y >= 0 and g.x + g.width <= SCREEN[0] and g.y + g.height <= SCREEN[1])


class Geometry(unittest.TestCase):
    def test_closing_ends_the_process_writes_the_geometry_and_the_next_start_restores_it(self):
        with World("geometry_restore") as w:
            client, win = w.launch()
            w.x.resize(win, 1200, 700)
            w.x.move(win, 100, 80)
            g = settle(w, win, lambda g: (g.width, g.height) == (1200, 700) and (g.frame_x, g.frame_y) != (280, 110),
                       "the window to be moved and resized")
            self.assertEqual(w.close_and_wait(client, win), 0)
            # Nothing of the client keeps running: no web or network process either.
            wait_until(lambda: not [p for p in namespace_processes() if "WebKit" in (process_name(p) or "")],
                       10, "the web view's processes to end")

            saved = w.read_geometry()["main"]
            self.assertEqual({k: type(saved.get(k)) for k in KEYS}, KEYS)
            self.assertEqual(
                {k: saved[k] for k in KEYS},
                {"x": g.frame_x, "y": g.frame_y, "width": 1200, "height": 700, "maximized": False,
                 "visible": True, "decorated": True, "fullscreen": False})
            # Written in one piece: no temporary file left beside it.
            self.assertEqual([f for f in os.listdir(w.config_dir) if f.startswith(".window-state")],
                             [".window-state.json"])

            client, win = w.launch()
            settle(w, win, lambda h: (h.frame_x, h.frame_y, h.width, h.height) == (g.frame_x, g.frame_y, 1200, 700),
                   f"the window to come back at {g}")
            wait_until(lambda: w.x.active_window() == win, 20, "the restored window to have the focus")
            self.assertEqual(w.close_and_wait(client, win), 0)

    def test_maximised_window_comes_back_maximised(self):
        with World("geometry_maximised") as w:
            client, win = w.launch()
            w.x.maximize(win)
            wait_until(lambda: w.x.is_maximized(win), 20, "the window to be maximised")
            self.assertEqual(w.close_and_wait(client, win), 0)
            self.assertIs(w.read_geometry()["main"]["maximized"], True)

            client, win = w.launch()
            wait_until(lambda: w.x.is_maximized(win), 20, "the window to come back maximised")
            self.assertEqual(w.close_and_wait(client, win), 0)
            self.assertIs(w.read_geometry()["main"]["maximized"], True)

    def test_saved_position_is_applied_only_when_a_corner_lies_on_a_monitor(self):
        # The window manager pulls a window that reaches past the screen's edge back onto it, so
        # an applied position shows as the saved one moved just far enough to fit; a position
        # that is not applied leaves the window where the client first put it.
        # (name, saved x, y, applied)
        cases = [
            ("top_left_corner_on_screen", 1500, 900, True),
            ("bottom_right_corner_on_screen", -300, -200, True),
            ("right_of_the_screen", 4000, 300, False),
            ("below_the_screen", 300, 3000, False),
            ("above_and_left", -3000, -2000, False),
        ]
        for name, x, y, applied in cases:
            with self.subTest(name), World(f"geometry_{name}") as w:
                w.write_geometry(record(x, y, 1100, 700))
                client, win = w.launch()
                # The size is applied in every case.
                g = settle(w, win, lambda g: (g.width, g.height) == (1100, 700), "the saved size")
                left, right, top, bottom = g.extents
                fitted = (min(max(x, 0), SCREEN[0] - (1100 + left + right)),
                          min(max(y, 0), SCREEN[1] - (700 + top + bottom)))
                if applied:
                    settle(w, win, lambda g: (g.frame_x, g.frame_y) == fitted, f"the saved position {x},{y}")
                else:
                    self.assertTrue(on_screen(g), g)
                    self.assertNotEqual((g.frame_x, g.frame_y), fitted, g)
                self.assertEqual(w.close_and_wait(client, win), 0)

    def test_broken_geometry_file_is_ignored(self):
        cases = [
            ("truncated", '{"main": {"x": 10, "y": 20, "width": 1000'),
            ("empty", ""),
            ("not_json", b"\x00\xff\xfe garbage \x80"),
            ("wrong_types", '{"main": {"x": "10", "y": [], "width": "big", "height": null, "maximized": "yes"}}'),
            ("not_an_object", '[1, 2, 3]'),
        ]
        for name, text in cases:
            with self.subTest(name), World(f"geometry_broken_{name}") as w:
                w.write_geometry(text)
                client, win = w.launch()
                g = w.x.geometry(win)
                self.assertEqual((g.width, g.height), (1360, 860))
                self.assertTrue(g.is_centred(SCREEN), g)
                self.assertEqual(w.close_and_wait(client, win), 0)
                self.assertNotIn("gagal menjalankan", client.stderr())
                # The exit replaced the broken file with a good one.
                self.assertEqual(w.read_geometry()["main"]["width"], 1360)

    def test_unreadable_geometry_file_does_not_stop_the_start(self):
        with World("geometry_unreadable") as w:
            os.makedirs(w.geometry_file)  # a folder where the file should be
            client, win = w.launch()
            self.assertEqual((w.x.geometry(win).width, w.x.geometry(win).height), (1360, 860))
            self.assertEqual(w.close_and_wait(client, win), 0)


class Fullscreen(unittest.TestCase):
    def fullscreen(self, w, win):
        return "FULLSCREEN" in w.x.state(win)

    def key_in(self, w, win, key):
        w.x.activate(win)
        wait_until(lambda: w.x.active_window() == win, 20, "the window to have the focus")
        w.x.key(key)

    def test_page_fullscreen_is_the_pages_and_never_the_saved_window_state(self):
        # Both ways the web view paints: on the CPU (what the client picks where GL renders in
        # software, as here) and the engine's own (what it keeps on a real GPU).
        paintings = ["cpu", "engine"]
        # (name, the member's F11 first, Escape before the end, how the session ends: "close" or
        # a signal)
        cases = [("close", False, False, "close"), ("escape_then_close", False, True, "close"),
                 ("sigterm", False, False, signal.SIGTERM), ("member_then_page", True, True, "close")]
        for painting in paintings:
            for name, member, escape, ending in cases:
                with self.subTest(painting=painting, case=name), World(f"page_fullscreen_{painting}_{name}") as w:
                    env = dict(w.env, TPN_PAINTING=painting)

                    def launch():
                        client = w.start_client(env=env)
                        return client, w.client_window(client)

                    site = Site(w)
                    client, win = launch()
                    site.open_hub(CHART)
                    if member:
                        self.key_in(w, win, "F11")
                        wait_until(lambda: self.fullscreen(w, win), 20, "F11 to make the window fullscreen")
                    mark = w.service.mark()
                    click_reported(w, win, 0, "full")
                    site.wait_report(mark, ev="fs-on")
                    wait_until(lambda: self.fullscreen(w, win), 20, "the window to go fullscreen with the chart")
                    if escape:
                        w.x.key("Escape")
                        site.wait_report(mark, ev="fs-off")
                        if member:
                            # The page's fullscreen went; the member's stays.
                            wait_until(lambda: self.fullscreen(w, win), 20, "the member's fullscreen to stay")
                            self.assertTrue(holds_for(lambda: self.fullscreen(w, win), 2), w.x.state(win))
                        else:
                            wait_until(lambda: not self.fullscreen(w, win), 20, "Escape to leave the page's fullscreen")
                    if ending == "close":
                        self.assertEqual(w.close_and_wait(client, win), 0, client.stderr())
                    else:
                        os.kill(client.popen.pid, ending)
                        self.assertEqual(client.wait(20), 0, client.stderr())
                    saved = w.read_geometry()["main"]
                    self.assertEqual((saved["fullscreen"], saved["decorated"]), (member, True), saved)
                    self.assertEqual((saved["width"], saved["height"]), (1360, 860), saved)

                    # The next start is a normal framed window, or the member's fullscreen one.
                    client, win = launch()
                    if member:
                        wait_until(lambda: self.fullscreen(w, win), 20, "the window to come back fullscreen")
                    else:
                        g = w.x.geometry(win)
                        self.assertEqual((g.width, g.height), (1360, 860), g)
                        self.assertNotEqual((g.frame_x, g.frame_y), (g.x, g.y), f"no frame: {g}")
                        self.assertFalse(self.fullscreen(w, win))
                    self.assertEqual(w.close_and_wait(client, win), 0, client.stderr())

    def test_f11_fullscreen_is_saved_restored_and_left_with_f11_or_escape(self):
        with World("window_fullscreen") as w:
            def key_in(win, key):
                self.key_in(w, win, key)

            client, win = w.launch()
            key_in(win, "F11")
            wait_until(lambda: self.fullscreen(w, win), 20, "F11 to make the window fullscreen")
            self.assertEqual(w.close_and_wait(client, win), 0, client.stderr())
            self.assertIs(w.read_geometry()["main"]["fullscreen"], True)

            client, win = w.launch()
            wait_until(lambda: self.fullscreen(w, win), 20, "the window to come back fullscreen")
            key_in(win, "F11")
            wait_until(lambda: not self.fullscreen(w, win), 20, "F11 to leave the fullscreen")
            g = wait_until(lambda: (lambda g: g if (g.width, g.height) == (1360, 860) else None)(w.x.geometry(win)),
                           20, "the window's own size back")
            self.assertNotEqual((g.frame_x, g.frame_y), (g.x, g.y), f"no frame: {g}")
            # Escape too leaves the window's fullscreen when nothing in the page is fullscreen.
            key_in(win, "F11")
            wait_until(lambda: self.fullscreen(w, win), 20, "F11 to make the window fullscreen again")
            key_in(win, "Escape")
            wait_until(lambda: not self.fullscreen(w, win), 20, "Escape to leave the fullscreen")
            self.assertEqual(w.close_and_wait(client, win), 0, client.stderr())
            self.assertIs(w.read_geometry()["main"]["fullscreen"], False)


if __name__ == "__main__":
    unittest.main()
