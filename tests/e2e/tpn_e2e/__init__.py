"""End-to-end harness: runs the real client in a private world and watches it from outside.

- namespace: the private network, hosts file and CA trust every case runs inside;
- world.World: one test's display, window manager, D-Bus session, folders, fake service and fake
  system browser; starts the client and cleans everything up;
- service: the fake community service with routes and a request log;
- xwin.X: window lookup, geometry, state, actions and screenshots;
- waiting: bounded waits.
"""

from . import settings
from .service import FakeService, Request, Response, html, redirect, set_cookies
from .waiting import holds_for, wait_until
from .world import (APP_ID, MEMBER_HOST, MEMBER_LOGIN_PATH, MEMBER_LOGIN_URL, SCREEN, TITLE, World,
                    client_version, namespace_processes, process_alive, process_name, process_tree)

__all__ = [
    "settings", "FakeService", "Request", "Response", "html", "redirect", "set_cookies", "holds_for",
    "wait_until", "APP_ID", "MEMBER_HOST", "MEMBER_LOGIN_PATH", "MEMBER_LOGIN_URL", "SCREEN", "TITLE", "World",
    "client_version", "namespace_processes", "process_alive", "process_name", "process_tree",
]
