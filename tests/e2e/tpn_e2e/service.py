"""The fake community service: HTTPS on 127.0.0.1:443 and plain HTTP on 127.0.0.1:80.

A test adds routes keyed by host and path and reads the log of every request the service got.
Unknown addresses answer 404 and are logged like the others.

    svc.route("vip.tirtapasarnusa.id", "/login", html("<h1>member</h1>"))
    svc.route("vip.tirtapasarnusa.id", "/login?app=1", html("..."), )   # exact path and query
    svc.route("tirtapasarnusa.id", "/slow", html("late", delay=2.0))
    svc.route("www.tirtapasarnusa.id", "/go", redirect("https://vip.tirtapasarnusa.id/x"))
    svc.route("vip.tirtapasarnusa.id", "/api", lambda req: Response(body=req.body))
    req = svc.wait_for(host="vip.tirtapasarnusa.id", path="/login?app=1")
"""

import http.server
import socket
import ssl
import threading
import time
from dataclasses import dataclass, field
from typing import Callable, Optional, Union
from urllib.parse import urlsplit


@dataclass
class Request:
    scheme: str  # "https" or "http"
    method: str
    host: str  # from the Host header, lower case, without port
    path: str  # path and query as sent
    headers: dict  # header names in lower case; repeated headers joined with ", "
    body: bytes
    at: float  # time.monotonic() when the request line was read

    @property
    def url(self):
        return f"{self.scheme}://{self.host}{self.path}"

    @property
    def path_only(self):
        return urlsplit(self.path).path

    def __str__(self):
        return f"{self.method} {self.url}"


@dataclass
class Response:
    status: int = 200
    body: Union[bytes, str] = b""
    content_type: str = "text/html; charset=utf-8"
    headers: list = field(default_factory=list)  # [(name, value)], e.g. ("Set-Cookie", "a=b")
    delay: float = 0.0  # seconds to wait before answering
    cut_after: Optional[int] = None  # send only this many bytes of the body, then hang up
    stall_after: Optional[int] = None  # send this many bytes of the body, then wait stall_for
    stall_for: float = 0.0
    hang_up: bool = False  # read the request, then close the connection without any answer


def html(body, status=200, headers=(), delay=0.0, title="fake"):
    """An HTML page; a `body` without <html> is a fragment, wrapped into a document."""
    if "<html" not in body.lower():
        body = f"<!doctype html><html><head><meta charset=utf-8><title>{title}</title></head><body>{body}</body></html>"
    return Response(status=status, body=body, headers=list(headers), delay=delay)


def redirect(location, status=302, headers=()):
    return Response(status=status, headers=[("Location", location), *headers])


def set_cookies(*cookies, body="<h1>ok</h1>"):
    """An HTML page that sets each of `cookies` (full Set-Cookie values)."""
    return html(body, headers=[("Set-Cookie", c) for c in cookies])


Route = Union[Response, Callable[[Request], Response]]


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fake-tpn/1"
    disable_nagle_algorithm = True
    timeout = 30

    def log_message(self, *args):  # quiet: the request log is the record
        pass

    def _serve(self):
        svc: FakeService = self.server.service
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        headers = {}
        for k, v in self.headers.items():
            k = k.lower()
            headers[k] = f"{headers[k]}, {v}" if k in headers else v
        host = (self.headers.get("Host") or "").lower()
        if host.startswith("["):
            host = host.split("]")[0] + "]"
        else:
            host = host.split(":")[0]
        req = Request(self.server.scheme, self.command, host, self.path, headers, body, time.monotonic())
        svc._record(req)
        resp = svc._answer(req)
        if resp.delay:
            time.sleep(resp.delay)
        if resp.hang_up:
            self.close_connection = True
            return
        payload = resp.body.encode() if isinstance(resp.body, str) else resp.body
        self.send_response(resp.status)
        names = {n.lower() for n, _ in resp.headers}
        if "content-type" not in names and payload:
            self.send_header("Content-Type", resp.content_type)
        if "cache-control" not in names:
            self.send_header("Cache-Control", "no-store")
        for n, v in resp.headers:
            self.send_header(n, v)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if resp.stall_after is not None:
            self.wfile.write(payload[:resp.stall_after])
            self.wfile.flush()
            time.sleep(resp.stall_for)
            self.wfile.write(payload[resp.stall_after:])
        elif resp.cut_after is None:
            self.wfile.write(payload)
        else:
            self.wfile.write(payload[:resp.cut_after])
            self.wfile.flush()
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_PATCH = _serve


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, addr, scheme, service, tls: Optional[ssl.SSLContext]):
        self.scheme = scheme
        self.service = service
        self.tls = tls
        self.open_connections = set()  # under service._cond
        super().__init__(addr, _Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, on the connection's own thread, so one slow or failing
        # client never holds up the others.
        if self.tls is not None:
            request.settimeout(15)
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as e:
                self.service.tls_errors.append(f"{client_address}: {e}")
                return
        with self.service._cond:
            self.open_connections.add(request)
        try:
            super().finish_request(request, client_address)
        finally:
            with self.service._cond:
                self.open_connections.discard(request)

    def handle_error(self, request, client_address):
        pass  # a client that hangs up mid-request is not the service's concern


class FakeService:
    def __init__(self, cert_file, key_file, https_port=443, http_port=80, host="127.0.0.1"):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert_file, key_file)
        ctx.set_alpn_protocols(["http/1.1"])
        self._routes = {}
        self._log = []
        self._cond = threading.Condition()
        self.tls_errors = []
        self._servers = [
            _Server((host, https_port), "https", self, ctx),
            _Server((host, http_port), "http", self, None),
        ]
        self._threads = []

    def start(self):
        for s in self._servers:
            t = threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
            t.start()
            self._threads.append(t)
        return self

    def drop_connections(self):
        """Ends every open connection, as a service that went away would: the client's next
        request needs a new connection."""
        with self._cond:
            conns = [c for s in self._servers for c in s.open_connections]
        for c in conns:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def stop(self):
        for s in self._servers:
            s.shutdown()
            s.server_close()

    # Routes -------------------------------------------------------------------------------
    def route(self, host, path, response: Route):
        """Answers `host` + `path`. A path with "?" matches that exact path and query; one
        without matches the path with any query (an exact match wins)."""
        with self._cond:
            self._routes[(host.lower(), path)] = response

    def _answer(self, req: Request) -> Response:
        with self._cond:
            r = self._routes.get((req.host, req.path)) or self._routes.get((req.host, req.path_only))
        if r is None:
            return html("<h1>404</h1>", status=404)
        return r(req) if callable(r) else r

    # Request log ----------------------------------------------------------------------------
    def _record(self, req):
        with self._cond:
            self._log.append(req)
            self._cond.notify_all()

    def requests(self, host=None, path=None, method=None, pred=None):
        """The logged requests that match every criterion given. `path` without "?" matches
        the path with any query."""
        with self._cond:
            log = list(self._log)
        return [r for r in log if _matches(r, host, path, method, pred)]

    def wait_for(self, host=None, path=None, method=None, pred=None, timeout=60.0, since=0):
        """Waits for a matching request (among those after index `since` of the log) and
        returns it; fails the test with the log when none comes in time."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for r in self._log[since:]:
                    if _matches(r, host, path, method, pred):
                        return r
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._cond.wait(left)
        raise AssertionError(
            f"no request {method or '*'} {host or '*'}{path or ''} within {timeout}s; log:\n{self.describe()}"
        )

    def mark(self):
        """An index into the log, for wait_for(since=...)."""
        with self._cond:
            return len(self._log)

    def describe(self):
        with self._cond:
            lines = [f"  {r.at:.3f} {r}" for r in self._log]
        lines += [f"  tls: {e}" for e in self.tls_errors]
        return "\n".join(lines) or "  (empty)"


def _matches(r, host, path, method, pred):
    if host is not None and r.host != host.lower():
        return False
    if method is not None and r.method != method:
        return False
    if path is not None:
        if "?" in path:
            if r.path != path:
                return False
        elif r.path_only != path:
            return False
    return pred is None or pred(r)

