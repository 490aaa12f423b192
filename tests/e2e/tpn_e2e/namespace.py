"""The private little internet a case runs in.

`enter()` re-executes the current Python program inside fresh mount, PID and network namespaces
(as root, with util-linux's unshare). Inside them:
- /etc/hosts (a bind-mounted copy) maps the service's hosts and a few outside hosts to 127.0.0.1;
- /etc/resolv.conf names only a resolver on loopback, so a name missing from the hosts file
  fails here instead of being asked outside;
- the system CA bundle (a bind-mounted copy) also trusts a CA made right now with openssl, which
  signed one certificate for all of those hosts;
- the program is PID 1, so when it ends, or ctest kills it, every process it started dies too.
Outside the namespaces nothing changes.

- the network is the namespace's own: loopback plus an unconnected veth pair holding the
  default route (WebKit's network process resolves no name when only loopback is up), so every
  run has its own ports 80 and 443 and runs may go side by side.
"""

import atexit
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

SERVICE_HOSTS = [
    "tirtapasarnusa.id",
    "vip.tirtapasarnusa.id",
    "www.tirtapasarnusa.id",
    "chart.tirtapasarnusa.id",
]
# Look-alikes that must never count as the service.
LOOKALIKE_HOSTS = [
    "evil-tirtapasarnusa.id",
    "tirtapasarnusa.id.evil.example",
    "vip.tirtapasarnusa.id.evil.example",
]
OUTSIDE_HOSTS = ["example.org", "www.example.org", "accounts.example.com", "cdn.example.net"]
ALL_HOSTS = SERVICE_HOSTS + LOOKALIKE_HOSTS + OUTSIDE_HOSTS

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
_MARK = "TPN_E2E_NAMESPACE"


@dataclass
class Identity:
    dir: str
    ca_cert: str
    server_cert: str
    server_key: str


def enter():
    """Re-executes this program inside the namespaces, unless already there. Returns only
    inside them; the outer process exits with the inner one's status."""
    if os.environ.get(_MARK) and os.getpid() == 1:
        return
    if os.geteuid() != 0:
        sys.exit("the end-to-end cases need root (for unshare and bind mounts)")
    env = dict(os.environ, **{_MARK: "1"})
    cmd = [
        "unshare", "--mount", "--pid", "--net", "--fork", "--mount-proc", "--kill-child",
        "--propagation", "private", sys.executable, *sys.argv,
    ]
    sys.stdout.flush()
    sys.stderr.flush()
    # This process becomes unshare: killing it (ctest's time-out does) kills the namespace.
    os.execvpe("unshare", cmd, env)


def prepare():
    """Sets up the test CA and its certificate, /etc/hosts and the CA bundle."""
    # As PID 1 this process would ignore SIGTERM and SIGINT; turn them into an orderly exit so
    # the running world still tears itself down.
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, _exit_on_signal)
    d = tempfile.mkdtemp(prefix="tpn-e2e-ns-")
    atexit.register(shutil.rmtree, d, True)
    ident = Identity(d, f"{d}/ca.crt", f"{d}/server.crt", f"{d}/server.key")
    _make_certificates(ident)
    with open(f"{d}/hosts", "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost ip6-localhost\n")
        for h in ALL_HOSTS:
            f.write(f"127.0.0.1 {h}\n")
    # Names the hosts file lacks are asked of a resolver on loopback (none answers), so no
    # lookup ever goes to the machine's own name server.
    with open(f"{d}/resolv.conf", "w") as f:
        f.write("nameserver 127.0.0.1\n")
    with open(SYSTEM_BUNDLE, "rb") as src, open(f"{d}/bundle.crt", "wb") as dst:
        dst.write(src.read().rstrip(b"\n") + b"\n")
        with open(ident.ca_cert, "rb") as ca:
            dst.write(ca.read())
    _bring_up_network()
    subprocess.run(["mount", "--bind", f"{d}/hosts", "/etc/hosts"], check=True)
    subprocess.run(["mount", "--bind", f"{d}/bundle.crt", SYSTEM_BUNDLE], check=True)
    subprocess.run(["mount", "--bind", f"{d}/resolv.conf", "/etc/resolv.conf"], check=True)
    return ident


def _bring_up_network():
    """Loopback, plus a dummy device holding a documentation-range address with the default
    route: GLib's network monitor and getaddrinfo's AI_ADDRCONFIG then see a network, so the
    web engine resolves names. The dummy device drops whatever is sent to it; every test host
    resolves to 127.0.0.1, so nothing leaves this namespace."""
    for cmd in (
        ["ip", "link", "set", "lo", "up"],
        ["ip", "link", "add", "tpn0", "type", "veth", "peer", "name", "tpn1"],
        ["ip", "addr", "add", "192.0.2.1/24", "dev", "tpn0"],
        ["ip", "link", "set", "tpn0", "up"],
        ["ip", "route", "add", "default", "dev", "tpn0"],
    ):
        subprocess.run(cmd, check=True)


def _exit_on_signal(signum, frame):
    raise SystemExit(128 + signum)


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _make_certificates(ident):
    d = ident.dir
    _openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", "ca.key", cwd=d)
    _openssl(
        "req", "-x509", "-new", "-key", "ca.key", "-sha256", "-days", "2", "-subj", "/CN=TPN e2e test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-out", "ca.crt", cwd=d,
    )
    _openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", "server.key", cwd=d)
    _openssl("req", "-new", "-key", "server.key", "-subj", "/CN=tirtapasarnusa.id", "-out", "server.csr", cwd=d)
    san = ",".join([f"DNS:{h}" for h in ALL_HOSTS] + ["DNS:*.tirtapasarnusa.id", "IP:127.0.0.1"])
    with open(f"{d}/server.ext", "w") as f:
        f.write(
            f"subjectAltName={san}\nbasicConstraints=CA:FALSE\n"
            "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
        )
    _openssl(
        "x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
        "-sha256", "-days", "2", "-extfile", "server.ext", "-out", "server.crt", cwd=d,
    )
