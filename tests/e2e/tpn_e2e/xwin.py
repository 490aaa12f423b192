"""Looking at and acting on X windows of a test display.

Reading goes through the ordinary X tools (xdotool, xwininfo, xprop), acting on windows the way a
user's window manager would be asked to: the EWMH client messages (close, maximise, activate)
are sent to the root window through libX11 with ctypes, the rest with xdotool.
"""

import ctypes
import ctypes.util
import re
import subprocess
from dataclasses import dataclass

from .waiting import wait_until


@dataclass
class Geometry:
    x: int  # inner (client area) position on the screen
    y: int
    width: int  # inner size
    height: int
    frame_x: int  # the frame's outer top-left corner, as the window manager places it
    frame_y: int
    extents: tuple  # frame extents: left, right, top, bottom
    mapped: bool

    @property
    def center(self):
        return (self.x + self.width / 2, self.y + self.height / 2)

    def is_centred(self, screen):
        """The client area sits in the middle of `screen` (width, height), give or take what
        the window manager's frame adds on each axis."""
        left, right, top, bottom = self.extents
        cx, cy = self.center
        return (abs(cx - screen[0] / 2) <= left + right + 4 and abs(cy - screen[1] / 2) <= top + bottom + 4)


class X:
    def __init__(self, display, env):
        self.display = display
        self.env = env

    def _run(self, *cmd, check=True):
        p = subprocess.run(cmd, env=self.env, capture_output=True, text=True, timeout=20)
        if check and p.returncode != 0:
            raise RuntimeError(f"{' '.join(cmd)}: {p.returncode} {p.stderr.strip()}")
        return p.stdout

    # Finding windows ----------------------------------------------------------------------
    def windows(self, title=None, pid=None, visible=True):
        """Top-level client windows, optionally with exactly this title and/or owned by pid."""
        args = ["xdotool", "search"]
        if visible:
            args.append("--onlyvisible")
        args += ["--name", "^" + re.escape(title) + "$" if title else "."]
        out = self._run(*args, check=False)
        ids = [int(x) for x in out.split()]
        if title is not None:
            ids = [w for w in ids if self.title(w) == title]
        if pid is not None:
            ids = [w for w in ids if self.pid(w) == pid]
        return ids

    def wait_window(self, title=None, pid=None, timeout=30.0):
        """The one mapped window with that title/pid; fails if none appears in time."""
        found = wait_until(lambda: self.windows(title, pid), timeout, f"a mapped window titled {title!r}")
        return found[0]

    # Properties -----------------------------------------------------------------------------
    def prop(self, window, name):
        out = self._run("xprop", "-id", str(window), name, check=False)
        return out.strip()

    def title(self, window):
        m = re.search(r'= "(.*)"$', self.prop(window, "_NET_WM_NAME"))
        if m:
            return m.group(1)
        m = re.search(r'= "(.*)"$', self.prop(window, "WM_NAME"))
        return m.group(1) if m else None

    def pid(self, window):
        m = re.search(r"= (\d+)", self.prop(window, "_NET_WM_PID"))
        return int(m.group(1)) if m else None

    def state(self, window):
        """The _NET_WM_STATE atoms, without their prefix: e.g. {"MAXIMIZED_VERT", "HIDDEN"}."""
        out = self.prop(window, "_NET_WM_STATE")
        if "=" not in out:
            return set()
        return {a.strip().replace("_NET_WM_STATE_", "") for a in out.split("=", 1)[1].split(",") if a.strip()}

    def is_maximized(self, window):
        return {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= self.state(window)

    def is_minimized(self, window):
        return "HIDDEN" in self.state(window) or "Iconic" in self.prop(window, "WM_STATE")

    def active_window(self):
        m = re.search(r"# (0x[0-9a-f]+)", self._run("xprop", "-root", "_NET_ACTIVE_WINDOW"))
        return int(m.group(1), 16) if m else None

    def min_size(self, window):
        """The minimum size the program asks for in WM_NORMAL_HINTS, or None."""
        m = re.search(r"minimum size: (\d+) by (\d+)", self.prop(window, "WM_NORMAL_HINTS"))
        return (int(m.group(1)), int(m.group(2))) if m else None

    def geometry(self, window):
        out = self._run("xwininfo", "-id", str(window))

        def num(label):
            return int(re.search(label + r":\s+(-?\d+)", out).group(1))

        ext = (0, 0, 0, 0)
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", self.prop(window, "_NET_FRAME_EXTENTS"))
        if m:
            ext = tuple(int(v) for v in m.groups())
        x, y = num("Absolute upper-left X"), num("Absolute upper-left Y")
        return Geometry(
            x, y, num("Width"), num("Height"), x - ext[0], y - ext[2], ext, "IsViewable" in out
        )

    def screen_size(self):
        out = self._run("xwininfo", "-root")
        return (int(re.search(r"Width: (\d+)", out).group(1)), int(re.search(r"Height: (\d+)", out).group(1)))

    # Acting -----------------------------------------------------------------------------------
    def move(self, window, x, y):
        self._run("xdotool", "windowmove", str(window), str(x), str(y))

    def resize(self, window, width, height):
        self._run("xdotool", "windowsize", str(window), str(width), str(height))

    def minimize(self, window):
        self._run("xdotool", "windowminimize", str(window))

    def maximize(self, window, on=True):
        self._send(window, "_NET_WM_STATE", 1 if on else 0, "_NET_WM_STATE_MAXIMIZED_VERT",
                   "_NET_WM_STATE_MAXIMIZED_HORZ", 1)

    def activate(self, window):
        self._send(window, "_NET_ACTIVE_WINDOW", 2, 0, 0)

    def close(self, window):
        """Asks the window manager to close the window, as its close button does."""
        self._send(window, "_NET_CLOSE_WINDOW", 0, 2)

    def key(self, *keys):
        """Presses key chords (e.g. "Tab", "ctrl+a") in the focused window."""
        self._run("xdotool", "key", "--delay", "30", *keys)

    def type(self, text):
        """Types text into the focused window."""
        self._run("xdotool", "type", "--delay", "20", text)

    def screenshot(self, path):
        self._run("import", "-display", self.display, "-window", "root", path)
        return path

    def region_stddev(self, path, g: Geometry):
        """Standard deviation (0..1) of the screenshot's pixels inside the window: about 0 for a
        blank area, clearly above it when something is drawn there."""
        out = self._run("convert", path, "-crop", f"{g.width}x{g.height}+{g.x}+{g.y}", "+repage",
                        "-colorspace", "Gray", "-format", "%[fx:standard_deviation]", "info:")
        return float(out.strip())

    def _send(self, window, message, *data):
        xlib = _xlib()
        dpy = xlib.XOpenDisplay(self.display.encode())
        if not dpy:
            raise RuntimeError(f"cannot open display {self.display}")
        try:
            root = xlib.XDefaultRootWindow(dpy)
            ev = _XClientMessageEvent()
            ev.type = 33  # ClientMessage
            ev.send_event = 1
            ev.window = window
            ev.message_type = xlib.XInternAtom(dpy, message.encode(), 0)
            ev.format = 32
            for i, v in enumerate(data[:5]):
                ev.l[i] = xlib.XInternAtom(dpy, v.encode(), 0) if isinstance(v, str) else v
            mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
            xlib.XSendEvent(dpy, root, 0, mask, ctypes.byref(ev))
            xlib.XSync(dpy, 0)
        finally:
            xlib.XCloseDisplay(dpy)


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("l", ctypes.c_long * 5),
        ("_pad", ctypes.c_long * 12),  # XEvent is 24 longs
    ]


_lib = None


def _xlib():
    global _lib
    if _lib is None:
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _lib = lib
    return _lib
