"""A second start while the client runs: it hands over and ends, and the running window comes
forward."""

import unittest

from tpn_e2e import TITLE, World, wait_until


class SingleInstance(unittest.TestCase):
    def test_second_start_exits_0_and_brings_the_minimised_window_forward(self):
        # With no argument, and with arguments (a link, as the desktop passes one).
        for name, args in [("no_arguments", ()), ("with_arguments", ("tpn-app://auth?code=abc", "--x"))]:
            with self.subTest(name), World(f"second_start_{name}") as w:
                first, win = w.launch()
                wait_until(lambda: w.x.active_window() == win, 20, "the first window to have the focus")
                w.x.minimize(win)
                wait_until(lambda: w.x.is_minimized(win), 20, "the window to be minimised")
                wait_until(lambda: w.x.active_window() != win, 20, "the minimised window to lose the focus")

                second = w.start_client(*args)
                self.assertEqual(second.wait(20), 0, second.stderr())
                wait_until(lambda: not w.x.is_minimized(win), 20, "the window to be unminimised")
                wait_until(lambda: w.x.active_window() == win, 20, "the window to have the focus again")
                self.assertTrue(w.x.geometry(win).mapped)
                # Still one window, the first process's; the first process runs on.
                self.assertEqual(w.x.windows(TITLE, visible=False), [win])
                self.assertEqual(w.x.pid(win), first.pid)
                self.assertTrue(first.running())
                self.assertEqual(w.close_and_wait(first, win), 0)

    def test_each_user_session_has_its_own_instance(self):
        # The guard is per D-Bus session: a client in another world is not a second start.
        with World("instance_a") as a:
            ca, wa = a.launch()
            with World("instance_b", service=False) as b:
                cb, wb = b.launch()
                self.assertTrue(ca.running() and cb.running())
                self.assertEqual(b.close_and_wait(cb, wb), 0)
            self.assertEqual(a.close_and_wait(ca, wa), 0)


if __name__ == "__main__":
    unittest.main()
