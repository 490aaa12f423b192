"""A start that cannot succeed says why on standard error and ends abnormally."""

import unittest

from tpn_e2e import TITLE, World

PREFIX = "gagal menjalankan aplikasi TPN: "


class FailedStart(unittest.TestCase):
    def test_no_display_gives_the_failure_line_and_an_abnormal_exit(self):
        # Without a display, with and without a D-Bus session.
        for name, dropped in [("with_session_bus", ["DISPLAY"]),
                              ("without_session_bus", ["DISPLAY", "DBUS_SESSION_BUS_ADDRESS"])]:
            with self.subTest(name), World(f"no_display_{name}") as w:
                env = {k: v for k, v in w.env.items() if k not in dropped}
                client = w.start([w.client_path], name="client", env=env)
                status = client.wait(20)
                self.assertNotEqual(status, 0)
                lines = [l for l in client.stderr().splitlines() if l.startswith(PREFIX)]
                self.assertEqual(len(lines), 1, client.stderr())
                self.assertTrue(lines[0][len(PREFIX):].strip(), "the line names no reason")
                self.assertEqual(w.x.windows(TITLE, visible=False), [])


if __name__ == "__main__":
    unittest.main()
