"""A package registry for the tests, on 127.0.0.1 at a free port.

  registry_server.py ARCHIVES

Prints the port, then serves GET /MODE/v1/packages/NAME/VERSION.tvnp,
where MODE picks the behaviour and ARCHIVES/NAME/VERSION.tvnp is the
archive. Runs until it is killed.
"""
import http.server
import os
import sys
import time

ARCHIVES = sys.argv[1]
ACCEPT = "application/vnd.tavrine.package+zip, application/octet-stream"


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if not any(k == "Content-Length" for k, _ in headers):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def archive(self, rest):
        path = os.path.join(ARCHIVES, rest[len("/v1/packages/"):])
        if not rest.startswith("/v1/packages/") or not os.path.isfile(path):
            return self.send(404, b"no such package\n")
        self.send(200, open(path, "rb").read())

    def redirect(self, location):
        self.send(302, b"moved", [("Location", location)])

    def do_GET(self):
        _, mode, rest = self.path.split("/", 2)
        rest = "/" + rest
        port = self.server.server_address[1]
        if mode == "prefix":
            self.archive(rest)
        elif mode == "accept":
            if self.headers.get("Accept") != ACCEPT or self.headers.get("Cookie"):
                return self.send(406, b"bad request headers")
            self.archive(rest)
        elif mode == "long":
            self.send(404, b"   " + b"y" * 9997)
        elif mode.startswith("chain"):
            n = int(mode[len("chain"):])
            if n == 0:
                return self.archive(rest)
            self.redirect("/chain%d%s" % (n - 1, rest))
        elif mode == "case":
            self.redirect("http://LOCALHOST:%d/prefix%s" % (port, rest))
        elif mode == "tohttps":
            self.redirect("https://127.0.0.1:%d/prefix%s" % (port, rest))
        elif mode == "otherport":
            self.redirect("http://127.0.0.1:%d/prefix%s" % (port + 1, rest))
        elif mode == "userinfo":
            self.redirect("http://user:hunter2@127.0.0.1:%d/prefix%s" % (port, rest))
        elif mode == "file":
            self.redirect("file:///etc/passwd")
        elif mode == "wrong":
            self.archive("/v1/packages/acme/lib/1.0.0.tvnp")
        elif mode == "huge":
            self.send_response(200)
            self.send_header("Content-Length", "67108865")
            self.end_headers()
            self.wfile.flush()
            time.sleep(5)
        elif mode == "stall":
            time.sleep(30)
        else:
            self.send(400, b"unknown mode")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
