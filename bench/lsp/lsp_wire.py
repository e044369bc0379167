#!/usr/bin/python3
"""Times `tavrine lsp` over the wire beside the TypeScript language server
(typescript-language-server over tsserver, pinned in bench/lsp/package.json)
on generated projects of 200 files of the same shape, one document open:

  start    process start to the initialize reply
  publish  a didChange of the open document to its publishDiagnostics
  hover    one hover round trip
  complete one completion round trip

Each round starts both servers afresh, in alternating order, and measures
every figure on each; the figures are medians over all rounds. Beside them
the time to start and end /bin/true: the floor under "start" on this
machine at this load.

    cd bench/lsp && npm ci
    bench/lsp/lsp_wire.py build/bin/tavrine [ROUNDS]
"""
import json
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "language"))
import generate_project  # noqa: E402

generate_project.MODULES = 200
generate_project.FUNCTIONS = 8
OPEN = 150          # the module that is open in the editor
REPEATS = 6         # changes, hovers and completions per server and round
TSLS = os.path.join(HERE, "node_modules", ".bin", "typescript-language-server")


class Server:
    def __init__(self, command, root):
        self.root = root
        self.started = time.perf_counter()
        self.proc = subprocess.Popen(command, cwd=root, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        self.next_id = 0
        self.buffer = b""

    def send(self, message):
        body = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def fill(self, deadline):
        left = deadline - time.perf_counter()
        if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
            raise TimeoutError("the server did not answer in time")
        chunk = os.read(self.proc.stdout.fileno(), 1 << 16)
        if not chunk:
            raise RuntimeError("the server closed its output")
        self.buffer += chunk

    def read(self, timeout=60.0):
        deadline = time.perf_counter() + timeout
        while b"\r\n\r\n" not in self.buffer:
            self.fill(deadline)
        header, _, rest = self.buffer.partition(b"\r\n\r\n")
        length = None
        for line in header.split(b"\r\n"):
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(rest) < length:
            self.buffer = header + b"\r\n\r\n" + rest
            self.fill(deadline)
            header, _, rest = self.buffer.partition(b"\r\n\r\n")
        self.buffer = rest[length:]
        return json.loads(rest[:length])

    def drain(self, quiet=0.3):
        # Takes every message that follows within `quiet` seconds of the
        # last one (the TypeScript server publishes each kind of its
        # diagnostics on its own), answering the server's requests.
        while True:
            try:
                message = self.read(timeout=quiet)
            except TimeoutError:
                return
            self.answer_server_requests(message)

    def answer_server_requests(self, message):
        # The TypeScript server asks the client things (configuration,
        # progress tokens); a client answers them with null.
        if "id" in message and "method" in message:
            self.send({"jsonrpc": "2.0", "id": message["id"], "result": None})
            return True
        return False

    def request(self, method, params):
        self.next_id += 1
        ident = self.next_id
        self.send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
        while True:
            message = self.read()
            if self.answer_server_requests(message):
                continue
            if message.get("id") == ident and "method" not in message:
                return message

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def await_diagnostics(self, uri):
        while True:
            message = self.read()
            if self.answer_server_requests(message):
                continue
            if message.get("method") == "textDocument/publishDiagnostics" and message["params"]["uri"] == uri:
                return message

    def stop(self):
        try:
            self.request("shutdown", None)
            self.notify("exit", None)
            self.proc.wait(timeout=10)
        except Exception:
            pass
        # The server's own children (tsserver) go with it.
        try:
            os.killpg(self.proc.pid, 9)
        except ProcessLookupError:
            pass
        self.proc.wait()


def uri_of(path):
    return "file://" + path


def session(kind, command, root, document, language, text, positions, results):
    server = Server(command, root)
    try:
        measure(kind, server, root, document, language, text, positions, results)
    finally:
        server.stop()


def measure(kind, server, root, document, language, text, positions, results):
    server.request("initialize", {"processId": os.getpid(), "rootUri": uri_of(root), "capabilities": {
        "textDocument": {"publishDiagnostics": {}, "hover": {"contentFormat": ["markdown"]}}}})
    results[kind]["start"].append(time.perf_counter() - server.started)
    server.notify("initialized", {})
    uri = uri_of(document)
    server.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": language, "version": 1,
                                                              "text": text}})
    server.await_diagnostics(uri)
    server.drain()
    # Changes alternate between adding an error and taking it away, so that
    # every change alters the diagnostics: the TypeScript server publishes
    # only then (an empty list again is not sent).
    # A type error on each side: a reader error would spare the analysis
    # that every other change pays for.
    error = '\ndef broken [] -> Int\n  "x"\n' if language == "tavrine" else '\nconst broken: number = "x";\n'
    comment = "\n# edit %d\n" if language == "tavrine" else "\n// edit %d\n"
    for n in range(REPEATS):
        changed = text + comment % n + (error if n % 2 == 0 else "")
        begin = time.perf_counter()
        server.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": n + 2},
                                                 "contentChanges": [{"text": changed}]})
        server.await_diagnostics(uri)
        results[kind]["publish"].append(time.perf_counter() - begin)
        server.drain()
    for name, method, position in (("hover", "textDocument/hover", positions["hover"]),
                                   ("complete", "textDocument/completion", positions["complete"])):
        for _ in range(REPEATS):
            begin = time.perf_counter()
            reply = server.request(method, {"textDocument": {"uri": uri}, "position": position})
            results[kind][name].append(time.perf_counter() - begin)
            if reply.get("result") in (None, []):
                raise RuntimeError(f"{kind} {method} found nothing")


def measured(kind, peer, results):
    # A session that stalls is reported and left out, never waited on forever.
    try:
        session(kind, *peer, results)
    except (TimeoutError, RuntimeError) as e:
        print(f"{kind}: a session was left out: {e}", file=sys.stderr)


def spawn_floor():
    begin = time.perf_counter()
    subprocess.run(["/bin/true"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                   start_new_session=True, check=True)
    return time.perf_counter() - begin


def position_of(text, needle, into=0):
    index = text.index(needle) + into
    line = text.count("\n", 0, index)
    return {"line": line, "character": index - (text.rfind("\n", 0, index) + 1)}


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: lsp_wire.py TAVRINE_BIN [ROUNDS]")
    tavrine = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 10
    if not os.path.exists(TSLS):
        sys.exit("run `npm ci` in bench/lsp first")
    with tempfile.TemporaryDirectory() as scratch:
        tvn_root, ts_root = generate_project.write(scratch)
        tvn_doc = os.path.join(tvn_root, f"m{OPEN:02}.tvn")
        ts_doc = os.path.join(ts_root, f"m{OPEN:02}.ts")
        tvn_text = open(tvn_doc).read()
        ts_text = open(ts_doc).read()
        call = f"f{OPEN:02}_00"
        peers = {
            "tavrine": ([tavrine, "lsp"], tvn_root, tvn_doc, "tavrine", tvn_text,
                        {"hover": position_of(tvn_text, f"({call} b a)", 2),
                         "complete": position_of(tvn_text, "(* q 2)", 3)}),
            "typescript": ([TSLS, "--stdio"], ts_root, ts_doc, "typescript", ts_text,
                           {"hover": position_of(ts_text, f"{call}(b, a)", 1),
                            "complete": position_of(ts_text, "q * 2", 0)}),
        }
        results = {k: {"start": [], "publish": [], "hover": [], "complete": []} for k in peers}
        spawn = []
        for r in range(rounds):
            order = list(peers) if r % 2 == 0 else list(reversed(peers))
            for kind in order:
                measured(kind, peers[kind], results)
            spawn.append(spawn_floor())
    print(f"{generate_project.MODULES} files per project, {rounds} rounds, medians in milliseconds")
    print(f"{'':10}{'tavrine':>10}{'typescript':>12}{'ratio':>8}")
    for metric in ("start", "publish", "hover", "complete"):
        if not results["tavrine"][metric] or not results["typescript"][metric]:
            print(f"{metric:10} no figures")
            continue
        a = statistics.median(results["tavrine"][metric]) * 1000
        b = statistics.median(results["typescript"][metric]) * 1000
        print(f"{metric:10}{a:10.2f}{b:12.2f}{b / a:8.1f}x")
    # What any start costs here, so that "start" can be read against it on
    # a busy machine.
    print(f"starting and ending /bin/true the same way: {statistics.median(spawn) * 1000:.2f} ms")


if __name__ == "__main__":
    main()
