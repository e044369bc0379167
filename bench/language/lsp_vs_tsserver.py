#!/usr/bin/python3
"""Times hover, completion, references, rename and the diagnostics after a
one-line change on a generated project of 20 modules and about 10,000 lines:
the language service in process (language_bench) beside the TypeScript
language server (`tsc --lsp --stdio` of the npm package pinned in
bench/package.json) on the same program written in TypeScript. Rounds are
interleaved; each figure is the median over the rounds.

    cd bench && npm ci
    bench/language/lsp_vs_tsserver.py build/bench/language_bench [ROUNDS]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generate_project  # noqa: E402

TSC = os.path.join(HERE, "..", "node_modules", ".bin", "tsc")


class Server:
    def __init__(self, root):
        self.proc = subprocess.Popen([TSC, "--lsp", "--stdio"], cwd=root, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.next_id = 0
        self.diagnostics = {}

    def send(self, message):
        body = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def read(self):
        length = 0
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("the TypeScript server closed its output")
            line = line.strip()
            if not line:
                break
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        return json.loads(self.proc.stdout.read(length))

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def request(self, method, params):
        self.next_id += 1
        ident = self.next_id
        self.send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
        while True:
            message = self.read()
            if "method" in message:
                if "id" in message:  # a request of the server: answer it plainly
                    self.send({"jsonrpc": "2.0", "id": message["id"], "result": None})
                elif message["method"] == "textDocument/publishDiagnostics":
                    self.diagnostics[message["params"]["uri"]] = message["params"]
                continue
            if message.get("id") == ident:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result")

    def close(self):
        try:
            self.request("shutdown", None)
            self.notify("exit", None)
        except Exception:
            pass
        self.proc.kill()


def position(text, word, into=0):
    offset = text.index(word) + into
    line = text.count("\n", 0, offset)
    column = offset - (text.rfind("\n", 0, offset) + 1)
    return {"line": line, "character": column}


def ours(bench, project, name):
    out = subprocess.run([bench, f"--benchmark_filter=^BM_{name}$", "--benchmark_min_time=0.2",
                          "--benchmark_format=json"], env=dict(os.environ, TAVRINE_LANGUAGE_PROJECT=project),
                         capture_output=True, text=True, check=True).stdout
    run = json.loads(out)["benchmarks"][0]
    return run["real_time"] if run["time_unit"] == "ms" else run["real_time"] / 1e6


def theirs(seconds_of, repeats=5):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        seconds_of()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bench = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    with tempfile.TemporaryDirectory() as root:
        tvn, ts = generate_project.write(root)
        server = Server(ts)
        server.request("initialize", {"processId": os.getpid(), "rootUri": "file://" + ts, "capabilities": {
            "textDocument": {"diagnostic": {}, "publishDiagnostics": {}, "hover": {}, "completion": {}}}})
        server.notify("initialized", {})
        path = os.path.join(ts, "m10.ts")
        uri = "file://" + path
        text = open(path).read()
        server.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "typescript",
                                                                "version": 1, "text": text}})
        doc = {"uri": uri}
        hover_at = position(text, "f10_19(b, a)", 2)
        complete_at = position(text, "f10_19(b, a)", 5)
        declared_at = position(text, "function f10_00", 9)
        version = [1]

        def diagnostics():
            version[0] += 1
            changed = text.replace("const r = q * 2;", f"const r = q * {3 + version[0] % 7};", 1)
            server.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version[0]},
                                                     "contentChanges": [{"text": changed}]})
            server.request("textDocument/diagnostic", {"textDocument": doc})

        peer = {
            "Hover": lambda: server.request("textDocument/hover", {"textDocument": doc, "position": hover_at}),
            "Completion": lambda: server.request("textDocument/completion",
                                                 {"textDocument": doc, "position": complete_at}),
            "References": lambda: server.request("textDocument/references", {
                "textDocument": doc, "position": declared_at, "context": {"includeDeclaration": True}}),
            "Rename": lambda: server.request("textDocument/rename", {"textDocument": doc, "position": declared_at,
                                                                     "newName": "renamed"}),
            "EditorDiagnosticsAfterOneLineChange": diagnostics,
        }
        for run in peer.values():  # warm the server, as an editor session is
            run()
        results = {name: ([], []) for name in peer}
        for _ in range(rounds):
            for name, run in peer.items():
                results[name][0].append(ours(bench, tvn, name))
                results[name][1].append(theirs(run))
        server.close()
    print(f"{'operation':40} {'tavrine ms':>11} {'tsc --lsp ms':>13} {'ratio':>7}")
    for name, (a, b) in results.items():
        ma, mb = statistics.median(a), statistics.median(b)
        print(f"{name:40} {ma:11.2f} {mb:13.2f} {mb / ma:7.1f}x")


if __name__ == "__main__":
    main()
