"""A language-server session over pipes, for the benchmarks: framed JSON-RPC
requests and notifications, replies matched by id, notifications kept, and
the server's resident memory read from /proc."""
import json
import os
import subprocess
import time


class Session:
    def __init__(self, argv, cwd=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=cwd)
        self.next_id = 0
        self.notes = []

    def _send(self, message):
        body = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def _read(self):
        length = None
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise EOFError("the server closed its output")
            line = line.strip()
            if not line:
                break
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        return json.loads(self.proc.stdout.read(length))

    def _next(self):
        """The next message; a request of the server is answered plainly."""
        m = self._read()
        if "method" in m and "id" in m:
            self._send({"jsonrpc": "2.0", "id": m["id"], "result": None})
        return m

    def notify(self, method, params):
        self._send({"jsonrpc": "2.0", "method": method, "params": params})

    def request(self, method, params):
        self.next_id += 1
        ident = self.next_id
        self._send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
        while True:
            m = self._next()
            if m.get("id") == ident and "method" not in m:
                if "error" in m:
                    raise RuntimeError(m["error"])
                return m.get("result")
            if "method" in m and "id" not in m:
                self.notes.append(m)

    def wait_notification(self, method, uri=None):
        while True:
            for i, m in enumerate(self.notes):
                if m["method"] == method and (uri is None or m["params"].get("uri") == uri):
                    return self.notes.pop(i)
            m = self._next()
            if "method" in m and "id" not in m:
                self.notes.append(m)

    def timed(self, method, params):
        start = time.perf_counter()
        result = self.request(method, params)
        return time.perf_counter() - start, result

    def rss_mib(self, field="VmRSS"):
        """The field summed over the server and every process under it (a
        server may be a launcher of the process that does the work)."""
        children = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        parent = int(f.read().rsplit(")", 1)[1].split()[1])
                    children.setdefault(parent, []).append(int(entry))
                except (OSError, ValueError, IndexError):
                    pass
        total, pending = 0, [self.proc.pid]
        while pending:
            pid = pending.pop()
            pending += children.get(pid, [])
            try:
                with open(f"/proc/{pid}/status") as f:
                    for line in f:
                        if line.startswith(field + ":"):
                            total += int(line.split()[1])
            except OSError:
                pass
        return total / 1024

    def close(self):
        try:
            self.request("shutdown", None)
            self.notify("exit", None)
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()
