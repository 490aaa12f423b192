"""One test's world: its own user folders, X display, window manager, D-Bus session, fake
community service and fake system browser, all started fresh and all torn down at the end.

    with World("first_run") as w:
        w.service.route("vip.tirtapasarnusa.id", "/login", html("member"))
        client = w.start_client()
        win = w.x.wait_window(TITLE, pid=client.pid)
        ...

Must run inside the namespaces of `namespace.enter()` (run_case.py does that). On a failure the
world keeps a screenshot, the service's request log and every process's standard error under
the artifacts folder.
"""

import json
import os
import re
import select
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time

from . import namespace, settings
from .service import FakeService
from .waiting import wait_until
from .xwin import X

APP_ID = "id.tirtapasarnusa.desktop"
TITLE = "TPN - Tirta Pasar Nusa"
MEMBER_HOST = "vip.tirtapasarnusa.id"
MEMBER_LOGIN_PATH = "/login?app=1"
MEMBER_LOGIN_URL = f"https://{MEMBER_HOST}{MEMBER_LOGIN_PATH}"
SCREEN = (1920, 1080)

# URL schemes whose default handler in the world is the fake system browser.
BROWSER_SCHEMES = ["http", "https", "mailto", "tg"]
# File types (and folders) whose default application in the world is the fake file opener.
FILE_TYPES = ["text/plain", "application/pdf", "image/png", "application/octet-stream", "inode/directory"]
# The system's Python, which has the GObject bindings the fake file manager needs.
SYSTEM_PYTHON = "/usr/bin/python3"
# File types whose default handler is the fake package installer (it records the files).
PACKAGE_TYPES = ["application/vnd.debian.binary-package"]


class Process:
    """A program started in the world; standard output and error go to files."""

    def __init__(self, world, argv, name, env, cwd):
        self.name = name
        self.argv = argv
        base = os.path.join(world.root, "logs", name)
        self.stdout_path, self.stderr_path = base + ".out", base + ".err"
        self.started = time.monotonic()
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.popen = subprocess.Popen(argv, env=env, cwd=cwd, stdout=out, stderr=err,
                                          stdin=subprocess.DEVNULL)
        self.pid = self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout=20.0):
        """The exit status (negative: killed by that signal); fails if still running."""
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.name} still running after {timeout}s") from None

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.running():
            self.popen.terminate()
            try:
                self.popen.wait(3)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait(5)


class World:
    def __init__(self, name, service=True, download_dir="Unduhan"):
        """`service=False` makes a world without the fake service (and without holding its
        ports), e.g. a second world alive beside another. `download_dir` is the member's
        download folder, relative to the home folder, as user-dirs.dirs names it; None leaves
        it unconfigured."""
        if os.getpid() != 1:
            raise RuntimeError("a World runs only inside the test namespaces (see run_case.py)")
        self.name = name
        self.with_service = service
        self.service = None
        self.procs = []
        self._infra = []
        self._teardown_steps = []
        self._seq = 0
        self._client_started = 0  # the service's mark when a client was last started
        self.root = None
        self._download_dir = download_dir
        self.file_manager = None

    # Paths --------------------------------------------------------------------------------------
    @property
    def config_dir(self):
        """The client's per-user configuration folder."""
        return os.path.join(self.env["XDG_CONFIG_HOME"], APP_ID)

    @property
    def data_dir(self):
        """The client's per-user data folder (its web view keeps cookies there)."""
        return os.path.join(self.env["XDG_DATA_HOME"], APP_ID)

    @property
    def geometry_file(self):
        return os.path.join(self.config_dir, ".window-state.json")

    def artifact(self, suffix):
        os.makedirs(settings.ARTIFACTS, exist_ok=True)
        return os.path.join(settings.ARTIFACTS, f"{self.name}{suffix}")

    # Life ---------------------------------------------------------------------------------------
    def __enter__(self):
        try:
            self.root = tempfile.mkdtemp(prefix=f"tpn-e2e-{self.name}-")
            home = os.path.join(self.root, "home")
            env = {k: v for k, v in os.environ.items() if k in _KEPT_ENV}
            env.update(
                PATH=os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
                LANG="C.UTF-8",
                HOME=home,
                XDG_CONFIG_HOME=os.path.join(home, ".config"),
                XDG_DATA_HOME=os.path.join(home, ".local/share"),
                XDG_CACHE_HOME=os.path.join(home, ".cache"),
                XDG_RUNTIME_DIR=os.path.join(self.root, "runtime"),
                # Only a mark for the harness's clean-up; no program reads it.
                TPN_E2E_WORLD=self.root,
            )
            for d in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
                os.makedirs(env[d], exist_ok=True)
            os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
            os.makedirs(os.path.join(self.root, "logs"))
            self.env = env
            self._start_display()
            self._start_dbus()
            self._install_fake_browser()
            self._install_user_dirs()
            self._install_fake_opener()
            if self.with_service:
                self.service = FakeService(settings.IDENTITY.server_cert, settings.IDENTITY.server_key).start()
        except BaseException:
            self._teardown(failed=True)
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        self._teardown(failed=exc_type is not None)
        return False

    def _start_display(self):
        r, w = os.pipe()
        xvfb = self._spawn("Xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                                    "-nolisten", "tcp", "-noreset"], pass_fds=(w,))
        os.close(w)
        self._infra.append(xvfb)
        number = _read_line(r, 20)
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        self.x = X(self.env["DISPLAY"], self.env)
        wm = self._spawn("openbox", ["openbox", "--sm-disable"], env=self.env)
        self._infra.append(wm)
        wait_until(lambda: "window id" in self.x._run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False),
                   20, "the window manager")

    def _start_dbus(self):
        r, w = os.pipe()
        bus = self._spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={w}"],
                          pass_fds=(w,), env=self.env)
        os.close(w)
        self._infra.append(bus)
        address = _read_line(r, 20)
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _spawn(self, name, argv, **kw):
        """Starts a piece of the world's infrastructure, its standard error kept in logs/."""
        with open(os.path.join(self.root, "logs", name + ".err"), "wb") as err:
            return subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=err, **kw)

    def on_teardown(self, step):
        """Runs `step` at the world's end, after its programs have stopped (latest first)."""
        self._teardown_steps.append(step)

    def _teardown(self, failed):
        if failed and hasattr(self, "env"):
            self._keep_evidence()
        for p in self.procs:
            p.stop()
        for step in reversed(self._teardown_steps):
            step()
        # Whatever else carries this world's mark was started from it (web processes,
        # bus-activated services): end each by its id.
        infra = {p.pid for p in self._infra}
        killed = [pid for pid in (namespace_processes() if self.root else [])
                  if pid not in infra and _carries_mark(pid, self.root)]
        for pid in killed:
            _signal(pid, signal.SIGKILL)
        if self.service:
            self.service.stop()
        for p in reversed(self._infra):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(3)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(5)
        # A killed process is gone only once the kernel has ended it (one in the middle of disk
        # I/O takes a while on a busy machine); the next world must not meet it.
        deadline = time.monotonic() + 20
        while True:
            _reap_orphans()
            if not [pid for pid in killed if process_alive(pid)] or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)

    def _keep_evidence(self):
        try:
            if "DISPLAY" in self.env:
                self.x.screenshot(self.artifact(".failed.png"))
        except Exception:
            pass
        with open(self.artifact(".failed.log"), "w") as f:
            if self.service:
                f.write("requests:\n" + self.service.describe() + "\n")
            logs = os.path.join(self.root, "logs")
            for name in sorted(os.listdir(logs) if os.path.isdir(logs) else []):
                with open(os.path.join(logs, name), "rb") as src:
                    text = src.read().decode("utf-8", "replace")
                if text.strip():
                    f.write(f"--- {name}\n{text}\n")

    # Starting programs --------------------------------------------------------------------------
    def start(self, argv, name=None, env=None):
        """Starts a program in the world (its environment, $HOME as working folder)."""
        self._seq += 1
        if name == "client" and self.service:
            self._client_started = self.service.mark()
        name = f"{self._seq:02d}-{name or os.path.basename(argv[0])}"
        p = Process(self, argv, name, env or self.env, self.env["HOME"])
        self.procs.append(p)
        return p

    @property
    def client_path(self):
        return settings.CLIENT

    def start_client(self, *args, env=None):
        """Starts the client under test, unmodified, with these command-line arguments."""
        return self.start([settings.CLIENT, *args], name="client", env=env)

    def client_window(self, client, timeout=60.0):
        """The client's mapped main window."""
        return self.x.wait_window(TITLE, pid=client.pid, timeout=timeout)

    def launch(self, *args, timeout=60.0):
        """Starts the client and waits for its main window: (process, window id)."""
        client = self.start_client(*args)
        return client, self.client_window(client, timeout)

    def write_geometry(self, text):
        """Puts `text` (str or bytes) in place as the saved window geometry."""
        os.makedirs(self.config_dir, exist_ok=True)
        with open(self.geometry_file, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)

    def read_geometry(self):
        """The saved window geometry file, parsed."""
        with open(self.geometry_file) as f:
            return json.load(f)

    def close_and_wait(self, client, window, timeout=20.0):
        """Closes the window as a user would and returns the client's exit status."""
        self.x.close(window)
        return client.wait(timeout)

    def sign_in_on_login_page(self, window, email, password, tries=3):
        """Types `email` and `password` into the client's own login page, as a user does, and
        submits the form; returns the POST the member host received."""
        wait_until(lambda: self.x.active_window() == window, 15, "the login window to have the focus")
        # The page asks for the prices right after it focuses its e-mail field; a key typed
        # before that is lost (seen as "nggota@..." on a loaded machine).
        self.service.wait_for(host=MEMBER_HOST, path="/app-pricing.json", since=self._client_started,
                              timeout=60)
        mark = self.service.mark()
        for _ in range(tries):
            # The page focuses its e-mail field; select-all makes a retry replace, not append.
            self.x.key("ctrl+a")
            self.x.type(email)
            self.x.key("Tab", "ctrl+a")
            self.x.type(password)
            self.x.key("Return")
            try:
                return self.service.wait_for(host=MEMBER_HOST, path=MEMBER_LOGIN_PATH, method="POST",
                                             since=mark, timeout=10)
            except AssertionError:
                self.x.key("shift+Tab")
        raise AssertionError(f"the login form was never posted; log:\n{self.service.describe()}")

    # The fake system browser ----------------------------------------------------------------
    def _install_fake_browser(self):
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        self.opened_file = os.path.join(self.root, "opened-urls.txt")
        self.launch_record = os.path.join(self.root, "launch-ids.txt")
        script = os.path.join(self.root, "fake-browser")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n" + _record_launch("browser", self.launch_record)
                    + f'for u in "$@"; do printf "%s\\n" "$u" >> "{self.opened_file}"; done\n')
        os.chmod(script, 0o755)
        mimes = ";".join(f"x-scheme-handler/{s}" for s in BROWSER_SCHEMES) + ";"
        with open(os.path.join(apps, "tpn-e2e-browser.desktop"), "w") as f:
            f.write(
                "[Desktop Entry]\nType=Application\nName=E2E Browser\n"
                f"Exec={script} %u\nMimeType={mimes}\nNoDisplay=true\nTerminal=false\nStartupNotify=true\n"
            )
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for s in BROWSER_SCHEMES:
                f.write(f"x-scheme-handler/{s}=tpn-e2e-browser.desktop\n")
            for t in PACKAGE_TYPES:
                f.write(f"{t}=tpn-e2e-installer.desktop\n")
            f.write("\n[Added Associations]\n")
            for s in BROWSER_SCHEMES:
                f.write(f"x-scheme-handler/{s}=tpn-e2e-browser.desktop;\n")
            for t in PACKAGE_TYPES:
                f.write(f"{t}=tpn-e2e-installer.desktop;\n")

        # The fake package installer keeps a copy of every file it is handed (the client may
        # remove nothing, but the copy proves what arrived). Its entry declares StartupNotify, as a
        # graphical installer's does, so that the desktop passes it a startup id.
        self.installed_dir = os.path.join(self.root, "installed")
        os.makedirs(self.installed_dir)
        installer = os.path.join(self.root, "fake-installer")
        with open(installer, "w") as f:
            f.write("#!/bin/sh\n" + _record_launch("installer", self.launch_record)
                    + f'for p in "$@"; do cp "$p" "{self.installed_dir}/"; '
                    f'printf "%s\\n" "$p" >> "{self.installed_dir}.txt"; done\n')
        os.chmod(installer, 0o755)
        with open(os.path.join(apps, "tpn-e2e-installer.desktop"), "w") as f:
            f.write(
                "[Desktop Entry]\nType=Application\nName=E2E Package Installer\n"
                f"Exec={installer} %f\nMimeType={';'.join(PACKAGE_TYPES)};\nNoDisplay=true\nTerminal=false\n"
                "StartupNotify=true\n"
            )

    def installed_files(self):
        """The files the system's package installer was handed, in order."""
        try:
            with open(self.installed_dir + ".txt") as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def opened_urls(self):
        """The URLs the system browser was asked to open, in order."""
        try:
            with open(self.opened_file) as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def launches(self, who):
        """What the fake browser ("browser"), file opener ("opener") or package installer
        ("installer") got from the desktop with each start, in order: (argument,
        DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN); a variable that was not set is None. Written
        before the argument reaches opened_urls(), opened_files() or installed_files()."""
        try:
            with open(self.launch_record, "rb") as f:
                rows = [line.rstrip(b"\n").decode("utf-8", "surrogateescape").split("\t") for line in f]
        except FileNotFoundError:
            return []
        unset = lambda v: v[1:] if v.startswith("=") else None  # noqa: E731
        return [(r[1], unset(r[2]), unset(r[3])) for r in rows if len(r) == 4 and r[0] == who]

    def wait_opened(self, pred, timeout=40.0):
        return wait_until(lambda: next((u for u in self.opened_urls() if pred(u)), None), timeout,
                          "the system browser to be asked to open a matching URL")

    # The member's files -----------------------------------------------------------------------
    def _install_user_dirs(self):
        if self._download_dir is None:
            return
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOWNLOAD_DIR="$HOME/{self._download_dir}"\n')

    @property
    def download_dir(self):
        """Where the world's system says downloads go (None when not configured)."""
        if self._download_dir is None:
            return None
        return os.path.join(self.env["HOME"], self._download_dir)

    def _install_fake_opener(self):
        """The default application for FILE_TYPES: writes each path it gets, one a line."""
        self.opened_files_record = os.path.join(self.root, "opened-files.txt")
        script = os.path.join(self.root, "fake-opener")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n" + _record_launch("opener", self.launch_record)
                    + f'for p in "$@"; do printf "%s\\n" "$p" >> "{self.opened_files_record}"; done\n')
        os.chmod(script, 0o755)
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        with open(os.path.join(apps, "tpn-e2e-opener.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=E2E Opener\n"
                    f"Exec={script} %f\nMimeType={';'.join(FILE_TYPES)};\nNoDisplay=true\nTerminal=false\n"
                    "StartupNotify=true\n")
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list")) as f:
            text = f.read()
        defaults = "".join(f"{t}=tpn-e2e-opener.desktop\n" for t in FILE_TYPES)
        added = "".join(f"{t}=tpn-e2e-opener.desktop;\n" for t in FILE_TYPES)
        text = text.replace("[Default Applications]\n", "[Default Applications]\n" + defaults)
        text = text.replace("[Added Associations]\n", "[Added Associations]\n" + added)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write(text)

    def opened_files(self):
        """The files and folders the default applications were asked to open, in order."""
        try:
            with open(self.opened_files_record, "rb") as f:
                return [line.rstrip(b"\n").decode("utf-8", "surrogateescape") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def start_file_manager(self, timeout=20.0):
        """Puts a fake file manager on the world's session bus; its calls are in shown_items()."""
        self.shown_items_record = os.path.join(self.root, "shown-items.txt")
        here = os.path.dirname(os.path.abspath(__file__))
        self.file_manager = self.start([SYSTEM_PYTHON, os.path.join(here, "file_manager.py"), self.shown_items_record],
                                       name="file-manager")
        wait_until(lambda: "ready" in open(self.file_manager.stdout_path).read(), timeout, "the fake file manager")

    def shown_items_startup_ids(self):
        """The startup id of each of the file manager's calls, in order."""
        try:
            with open(self.shown_items_record + ".startup") as f:
                return [line.rstrip("\n") for line in f]
        except (AttributeError, FileNotFoundError):
            return []

    def shown_items(self):
        """The file manager's calls, one line each: "ShowItems <uri>..."."""
        try:
            with open(self.shown_items_record) as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except (AttributeError, FileNotFoundError):
            return []

    # Cookies in the client's store -------------------------------------------------------------
    def store_cookies_via(self, url, timeout=60.0):
        """Loads `url` in another WebKit browser (MiniBrowser) that keeps its cookies in the
        client's own cookie database, so whatever the fake service sets there is what the
        client finds at its next start. The client must not be running."""
        os.makedirs(self.data_dir, exist_ok=True)
        mark = self.service.mark()
        mb = self.start([settings.MINIBROWSER, f"--cookies-file={self.cookie_db}", "--exit-after-load", url],
                        name="cookie-browser")
        host = url.split("/")[2]
        self.service.wait_for(host=host, since=mark, timeout=timeout)
        wait_until(lambda: not mb.running(), timeout, "MiniBrowser to finish loading")

    @property
    def cookie_db(self):
        return os.path.join(self.data_dir, settings.COOKIE_DB_NAME)

    def cookie_rows(self, sql, params=()):
        """Rows of `sql` on a copy of the client's cookie database; [] while it is missing or
        caught mid-write. Never opens the live file: even a reader's lock makes the client's
        store drop a cookie written at that moment (it does not wait for locks)."""
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, "cookies.sqlite")
            try:
                shutil.copyfile(self.cookie_db, copy)
                with sqlite3.connect(copy) as db:
                    return db.execute(sql, params).fetchall()
            except (OSError, sqlite3.Error):
                return []


def _record_launch(who, record):
    """Shell lines that append one row per argument to `record`: who, the argument, and the
    startup id and activation token the program was started with ("=" + value; "" when unset)."""
    return ('for a in "$@"; do printf "%s\\t%s\\t%s\\t%s\\n" '
            f'"{who}" "$a" "${{DESKTOP_STARTUP_ID+=$DESKTOP_STARTUP_ID}}" '
            f'"${{XDG_ACTIVATION_TOKEN+=$XDG_ACTIVATION_TOKEN}}" >> "{record}"; done\n')


def client_version():
    """The version the client under test is built with: the project's, from the top
    CMakeLists.txt. Pages that store it under "tpnAppSeenVersion" get no what's-new panel."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "CMakeLists.txt")
    with open(top) as f:
        return re.search(r"project\(tpn-desktop VERSION ([0-9.]+)", f.read()).group(1)


_KEPT_ENV = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ", "LC_ALL"}


def namespace_processes():
    """Ids of the live (not zombie) processes in this PID namespace, other than this one."""
    out = []
    for d in os.listdir("/proc"):
        if not d.isdigit() or int(d) == os.getpid():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state not in ("Z", "X"):
            out.append(int(d))
    return out


def process_tree(root):
    """`root` and all its descendants that are still alive."""
    children = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if fields[0] not in ("Z", "X"):
                    children.setdefault(int(fields[1]), []).append(int(d))
            except OSError:
                pass
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


def _read_line(fd, timeout):
    """One line from a pipe that a starting program writes to, or "" after `timeout` seconds.
    Closes the pipe."""
    data = b""
    deadline = time.monotonic() + timeout
    try:
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                break
            chunk = os.read(fd, 256)
            if not chunk:
                break
            data += chunk
    finally:
        os.close(fd)
    return data.decode().strip()


def _carries_mark(pid, root):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return f"TPN_E2E_WORLD={root}".encode() in f.read().split(b"\0")
    except OSError:
        return False


def process_alive(pid):
    """The process exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def _signal(pid, sig):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def _reap_orphans():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return
