"""The command line: a start that cannot succeed says why in one line and ends with status 1;
--help and --version answer by themselves, with or without a display or a running instance."""

import unittest

from tpn_e2e import TITLE, World, client_version, holds_for
from tpn_e2e.pages import Site

PREFIX = "gagal menjalankan aplikasi TPN: "


def output(p):
    with open(p.stdout_path, "rb") as f:
        return f.read().decode("utf-8", "replace")


class FailedStart(unittest.TestCase):
    def test_no_display_gives_one_failure_line_and_status_1(self):
        # Without a display, with and without a D-Bus session.
        for name, dropped in [("with_session_bus", ["DISPLAY"]),
                              ("without_session_bus", ["DISPLAY", "DBUS_SESSION_BUS_ADDRESS"])]:
            with self.subTest(name), World(f"no_display_{name}") as w:
                env = {k: v for k, v in w.env.items() if k not in dropped}
                client = w.start([w.client_path], name="client", env=env)
                status = client.wait(20)
                # An ordinary failure (1), not an abort (-6) that fires crash reporters.
                self.assertEqual(status, 1, client.stderr())
                lines = client.stderr().splitlines()
                self.assertEqual(len(lines), 1, client.stderr())
                self.assertTrue(lines[0].startswith(PREFIX), lines)
                self.assertTrue(lines[0][len(PREFIX):].strip(), "the line names no reason")
                self.assertEqual(w.x.windows(TITLE, visible=False), [])


class CommandLine(unittest.TestCase):
    def test_help_and_version_answer_and_leave_the_running_instance_alone(self):
        with World("command_line") as w:
            site = Site(w)
            client, win = w.launch()
            site.open_hub()
            mark = w.service.mark()
            no_display = {k: v for k, v in w.env.items() if k != "DISPLAY"}
            # (name, arguments, environment, the output's first line, its line count)
            cases = [
                ("help", ["--help"], w.env, "Pemakaian: tpn-desktop [TAUTAN]", None),
                ("help_with_a_link", ["tpn-app://auth?code=e2e", "--help"], w.env,
                 "Pemakaian: tpn-desktop [TAUTAN]", None),
                ("help_without_display", ["--help"], no_display, "Pemakaian: tpn-desktop [TAUTAN]", None),
                ("version", ["--version"], w.env, f"TPN {client_version()}", 1),
                ("version_without_display", ["--version"], no_display, f"TPN {client_version()}", 1),
            ]
            for name, args, env, first, count in cases:
                with self.subTest(name):
                    p = w.start([w.client_path, *args], name=name, env=env)
                    self.assertEqual(p.wait(20), 0, p.stderr())
                    lines = output(p).splitlines()
                    self.assertEqual(lines[0], first, lines)
                    if count:
                        self.assertEqual(len(lines), count, lines)
                    else:
                        self.assertTrue(any("--version" in l for l in lines), lines)
                        self.assertTrue(any("tpn-app://" in l for l in lines), lines)
                    self.assertEqual(p.stderr(), "")
            # The running window was not asked to do anything: its page did not load again.
            self.assertTrue(holds_for(lambda: not site.reports(mark, name="hub", ev="load"), 2))
            self.assertEqual(w.x.windows(TITLE), [win])
            self.assertEqual(w.close_and_wait(client, win), 0)


if __name__ == "__main__":
    unittest.main()
