#!/usr/bin/env python3
"""HTTPS test peer for the self-updater's check and download tests.

Serves, on 127.0.0.1 at a free port:
  /files/NAME        the file NAME from --dir (200), written there by the test itself
  /status/CODE       an empty answer with that status
  /echo              a manifest for version 99.0.0 whose "notes" hold the request's path,
                     headers and client port (which tells one connection from another) as JSON
  /short             announces 1000 bytes, sends 100, closes
  /stall             announces 1000 bytes, sends 10, then sends nothing for 30 s
  /stall-head        accepts the request and answers nothing for 30 s
  /endless           an endless chunked body
  /redirect/PATH     302 to /PATH
  /to-plain/PATH     302 to http://localhost:<plain port>/PATH
  /to/ADDRESS        302 to ADDRESS (an absolute address, as it is)
A plain-HTTP server serves the same and appends each request's path to "plain-hits" in --dir.
A second server with a certificate from an untrusted CA serves /files/ too. Writes
"<port> <untrusted port>" to --port-file when ready.
"""
import argparse
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    serve_dir = "."
    plain_port = 0

    def log_message(self, *args):
        pass

    def send_body(self, status, body, ctype="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        p = self.path
        try:
            if p.startswith("/files/"):
                name = os.path.basename(p[len("/files/"):].split("?")[0])
                path = os.path.join(self.serve_dir, name)
                if not os.path.isfile(path):
                    return self.send_body(404, b"not found")
                with open(path, "rb") as f:
                    return self.send_body(200, f.read())
            if p.startswith("/status/"):
                self.send_response(int(p[len("/status/"):]))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if p.startswith("/to-plain/"):
                self.send_response(302)
                self.send_header("Location", f"http://localhost:{self.plain_port}/" + p[len("/to-plain/"):])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if p.startswith("/to/"):
                self.send_response(302)
                self.send_header("Location", p[len("/to/"):])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if p.startswith("/redirect/"):
                self.send_response(302)
                self.send_header("Location", "/" + p[len("/redirect/"):])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if p.startswith("/echo"):
                seen = {"path": p, "headers": {k.lower(): v for k, v in self.headers.items()},
                        "client_port": self.client_address[1]}
                manifest = {"version": "99.0.0", "notes": json.dumps(seen),
                            "url": "https://x/y", "signature": "s"}
                return self.send_body(200, json.dumps(manifest).encode(), "application/json")
            if p == "/short":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b"x" * 100)
                self.wfile.flush()
                self.close_connection = True
                return
            if p == "/stall":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b"x" * 10)
                self.wfile.flush()
                time.sleep(30)
                return
            if p == "/stall-head":
                time.sleep(30)
                return
            if p == "/endless":
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                chunk = b"z" * 16384
                deadline = time.time() + 30
                while time.time() < deadline:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                return
            self.send_body(404, b"unknown")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


class PlainHandler(Handler):
    def do_GET(self):
        with open(os.path.join(self.serve_dir, "plain-hits"), "a") as f:
            f.write(self.path + "\n")
        super().do_GET()


def serve(cert, key, handler):
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    if cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--untrusted-cert", required=True)
    ap.add_argument("--untrusted-key", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--lifetime", type=float, default=600)
    args = ap.parse_args()
    Handler.serve_dir = args.dir
    Handler.plain_port = serve(None, None, PlainHandler)
    port = serve(args.cert, args.key, Handler)
    untrusted = serve(args.untrusted_cert, args.untrusted_key, Handler)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(f"{port} {untrusted}\n")
    os.rename(tmp, args.port_file)
    time.sleep(args.lifetime)  # ends by itself should nobody stop it


if __name__ == "__main__":
    main()
