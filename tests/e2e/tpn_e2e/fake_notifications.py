#!/usr/bin/python3
"""A fake desktop notification service (org.freedesktop.Notifications) for a world's session bus.

    /usr/bin/python3 fake_notifications.py LOG [--body-markup]

With --body-markup the service announces the "body-markup" capability, as services that render
markup in bodies do.
Every Notify call is appended to LOG as one JSON object per line (its id, app name, icon,
summary, body, actions and string hints). SIGUSR1 clicks the newest notification: the service
emits ActionInvoked(id, "default"), as a desktop does when the user clicks it. Prints "ready"
once it owns its name. Runs with Debian's python3 (python3-dbus, python3-gi).
"""

import json
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, log, markup):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.markup = markup
        self.last = 0

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.last += 1
        record = {"id": self.last, "app_name": str(app_name), "app_icon": str(app_icon),
                  "summary": str(summary), "body": str(body), "actions": [str(a) for a in actions],
                  "hints": {str(k): str(v) for k, v in hints.items() if isinstance(v, str)}}
        with open(self.log, "a") as f:
            f.write(json.dumps(record) + "\n")
        return dbus.UInt32(self.last)

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"] + (["body-markup"] if self.markup else [])

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "tpn-e2e", "1", "1.2")

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, nid, action):
        pass

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, sys.argv[1], "--body-markup" in sys.argv[2:])
    name = dbus.service.BusName(IFACE, bus, do_not_queue=True)  # noqa: F841 (kept alive)

    def click():
        if server.last:
            server.ActionInvoked(dbus.UInt32(server.last), "default")
        return True

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, click)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
