"""Engine-only download figures: a bare web view, curl and a libcurl fetch against the fake
service in a private world; see ../README.md. Needs root, Xvfb; build bare and fetch first.

    python3 bench/downloads/engine/run.py curl,curlh,fetch,uri,urid,nav,urih,uricm,urinocache
"""
import os, sys, subprocess, time, statistics, tempfile
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "e2e"))
from tpn_e2e import namespace
namespace.enter()
ident = namespace.prepare()
SIZE = 200_000_000
HZ = os.sysconf("SC_CLK_TCK")

def tree(root):
    ch = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                f = open(f"/proc/{d}/stat").read().rsplit(")", 1)[1].split()
                ch.setdefault(int(f[1]), []).append(int(d))
            except OSError: pass
    out, todo = [], [root]
    while todo:
        p = todo.pop(); out.append(p); todo.extend(ch.get(p, []))
    return out

def cpu(pid):
    try:
        s = open(f"/proc/{pid}/stat").read()
        name = s.split("(",1)[1].rsplit(")",1)[0]
        f = s.rsplit(")", 1)[1].split()
        return name, (int(f[11]) + int(f[12])) / HZ
    except OSError: return None, 0

home = tempfile.mkdtemp()
env = dict(os.environ, HOME=home, XDG_CACHE_HOME=home+"/c", XDG_DATA_HOME=home+"/d", XDG_CONFIG_HOME=home+"/cf",
           XDG_RUNTIME_DIR=home, GDK_BACKEND="x11", NO_AT_BRIDGE="1")
r, w = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24"], pass_fds=(w,))
num = b""
while not num.endswith(b"\n"): num += os.read(r, 10)
env["DISPLAY"] = ":" + num.decode().strip()
dbus = subprocess.Popen(["dbus-daemon", "--session", "--print-address", "--nofork"], stdout=subprocess.PIPE, env=env)
env["DBUS_SESSION_BUS_ADDRESS"] = dbus.stdout.readline().decode().strip()

server = None
def start_server(kind):
    global server
    if server: server.kill(); server.wait()
    if kind == "py":
        server = subprocess.Popen([sys.executable, os.path.join(HERE, "serve.py"), ident.server_cert, ident.server_key, str(SIZE)],
                                  stdout=subprocess.PIPE, env=env)
        server.stdout.readline()
    else:
        raise ValueError(kind)

def run(argv, extra_env=None):
    e = dict(env, **(extra_env or {}))
    dest = home + "/out.bin"
    if os.path.exists(dest): os.remove(dest)
    srv0 = {n: c for n, c in [cpu(p) for p in tree(server.pid)] if n} if server else {}
    t0 = time.monotonic()
    p = subprocess.Popen([a.replace("@DEST", dest) for a in argv], env=e, stdout=subprocess.PIPE, text=True)
    last = {}
    while p.poll() is None:
        for q in tree(p.pid):
            n, c = cpu(q)
            if n: last[(n, q)] = c
        time.sleep(0.05)
    t = time.monotonic() - t0
    out = p.stdout.read()
    srv = 0
    if server:
        srv = sum(c for p2 in tree(server.pid) for n, c in [cpu(p2)] if n) - sum(srv0.values())
    try: inner = float(out.split("finished ")[1].split()[0]) if "finished" in out else float(out.strip())
    except Exception: inner = t
    ok = os.path.exists(dest) and os.path.getsize(dest) == SIZE
    per = {}
    for (n, q), c in last.items(): per[n] = per.get(n, 0) + c
    return {"s": inner, "ok": ok, "cpu": per, "srv": srv}

def bench(label, argv, n=3, extra_env=None):
    rows = [run(argv, extra_env) for _ in range(n)]
    med = statistics.median(r["s"] for r in rows)
    cpus = {}
    for r in rows:
        for k, v in r["cpu"].items(): cpus.setdefault(k, []).append(v)
    cs = ", ".join(f"{k} {statistics.median(v):.2f}" for k, v in sorted(cpus.items()))
    print(f"{label}: {SIZE/1e6/med:.0f} MB/s (median {med:.2f} s; all {[round(r['s'],2) for r in rows]}; ok {[r['ok'] for r in rows]}); "
          f"CPU s: {cs}; per run {[round(sum(r['cpu'].values()),1) for r in rows]}; server {statistics.median(r['srv'] for r in rows):.2f}", flush=True)

BARE = os.path.join(HERE, "bare")
FETCH = os.path.join(HERE, "fetch")
U = "https://vip.tirtapasarnusa.id/files/data"
H = "http://vip.tirtapasarnusa.id/files/data"
exps = sys.argv[1].split(",")
start_server("py")
for x in exps:
    if x == "curl": bench("curl https py", ["curl", "-sS", "-o", "@DEST", "-w", "%{time_total}", U])
    if x == "curlh": bench("curl http py", ["curl", "-sS", "-o", "@DEST", "-w", "%{time_total}", H])
    if x == "fetch": bench("libcurl https py", [FETCH, U, "@DEST", "sid=abc"])
    if x == "uri": bench("bare uri https", [BARE, U, "@DEST", "uri", "0"])
    if x == "urid": bench("bare uri https +received-data", [BARE, U, "@DEST", "uri", "1"])
    if x == "nav": bench("bare nav https", [BARE, U, "@DEST", "nav", "0"])
    if x == "navd": bench("bare nav https +received-data", [BARE, U, "@DEST", "nav", "1"])
    if x == "urih": bench("bare uri http", [BARE, H, "@DEST", "uri", "0"])
    if x == "uricm": bench("bare uri https cache-model doc-viewer", [BARE, U, "@DEST", "uri", "0", "0"])
    if x == "urinocache": bench("bare uri https cache-model web-browser", [BARE, U, "@DEST", "uri", "0", "2"])
server.kill(); dbus.kill(); xvfb.kill()
