#!/usr/bin/python3
"""Times the long walks of `tavrine lsp` on a 5 MB document and what is
answered beside them: for semantic tokens, document symbols, folding ranges
and references, each

  alone      the walk's own round trip
  cancelled  from the request to its answer when "$/cancelRequest" follows
             5 ms after it (the answer is the cancelled error)
  hover      a hover sent 2 ms after the walk, to its answer
  complete   a completion sent 2 ms after the walk, to its answer

once on the text as it was opened and once right after an edit (the edit's
diagnostics are then worked out too; each edit waits for the last one's
diagnostics, as a user who pauses). Hover and completion beside a walk
should answer within 50 ms. After a body edit, "typed" is a completion
where the edit was typed (after the name `d` in the changed line) sent
2 ms after the walk.

    bench/lsp/long_requests.py build/bin/tavrine [FUNCTIONS] [EDIT]

EDIT is "line" (the default: a line break added at the end) or "body" (a
number inside the body of a function a quarter through the text changed,
as when typing there).
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time


def module(count):
    parts = ["record Point\n  x: Int\n  y: Int\n"]
    for i in range(count):
        parts.append(f"def f{i} [p: Point a: Int] -> Int\n  let c (+ a p.x)\n  let d (* c p.y)\n  + c (- d {i})\n")
    return "\n".join(parts)


class Server:
    def __init__(self, binary, root):
        self.proc = subprocess.Popen([binary, "lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=root)
        self.replies, self.published = {}, 0
        self.cond = threading.Condition()
        self.next_id = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        out = self.proc.stdout
        while True:
            length = None
            while True:
                line = out.readline()
                if not line:
                    return
                line = line.strip()
                if not line:
                    break
                name, _, value = line.partition(b":")
                if name.lower() == b"content-length":
                    length = int(value)
            m = json.loads(out.read(length))
            with self.cond:
                if "id" in m and "method" not in m:
                    self.replies[m["id"]] = (time.perf_counter(), m)
                elif m.get("method") == "textDocument/publishDiagnostics":
                    self.published += 1
                self.cond.notify_all()

    def send(self, message):
        body = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        return self.next_id

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def answer(self, ident):
        with self.cond:
            self.cond.wait_for(lambda: ident in self.replies, 600)
            return self.replies[ident]

    def await_published(self, count):
        with self.cond:
            self.cond.wait_for(lambda: self.published >= count, 600)


def milliseconds(since, reply):
    return (reply[0] - since) * 1000


def main():
    binary = os.path.abspath(sys.argv[1])
    functions = int(sys.argv[2]) if len(sys.argv) > 2 else 60000
    kind = sys.argv[3] if len(sys.argv) > 3 else "line"
    with tempfile.TemporaryDirectory() as root:
        text = module(functions)
        path = os.path.join(root, "main.tvn")
        with open(path, "w") as f:
            f.write(text)
        uri = "file://" + path
        lines = text.split("\n")
        line = next(k for k in range(len(lines) // 2, len(lines)) if "p.x" in lines[k])
        position = {"textDocument": {"uri": uri}, "position": {"line": line, "character": lines[line].index("p.x") + 2}}
        document = {"textDocument": {"uri": uri}}
        typedLine = next(k for k, l in enumerate(lines) if l.endswith(f"(- d {functions // 4})"))
        typed = {"textDocument": {"uri": uri},
                 "position": {"line": typedLine, "character": lines[typedLine].index("(- d") + 4}}
        walks = [("tokens", "textDocument/semanticTokens/full", document),
                 ("symbols", "textDocument/documentSymbol", document),
                 ("folding", "textDocument/foldingRange", document),
                 ("references", "textDocument/references", dict(position, context={"includeDeclaration": True}))]
        s = Server(binary, root)
        s.answer(s.request("initialize", {"rootUri": "file://" + root}))
        s.notify("initialized", {})
        s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "tavrine", "version": 1, "text": text}})
        s.await_published(1)
        print(f"{len(text)} bytes, {functions} functions")
        version = [1]

        def edit():
            s.await_published(version[0])
            version[0] += 1
            nonlocal text
            if kind == "body":
                # A function a quarter through: its constant gains a digit, then loses it.
                written, typed = f"(- d {functions // 4})\n", f"(- d {functions // 4}0)\n"
                text = text.replace(typed, written, 1) if typed in text else text.replace(written, typed, 1)
            else:
                text += "\n"
            s.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version[0]},
                                                "contentChanges": [{"text": text}]})

        def beside(method, params, edited, ask):
            if edited:
                edit()
            walk = s.request(method, params)
            time.sleep(0.002)
            start = time.perf_counter()
            took = milliseconds(start, s.answer(s.request(*ask)))
            s.answer(walk)
            return took

        typedColumn = f" {'typed':>6s}" if kind == "body" else ""
        print(f"{'':26s} {'alone':>8s} {'cancelled':>10s} {'hover':>8s} {'complete':>9s}{typedColumn}  (ms)")
        for edited in (False, True):
            for name, method, params in walks:
                alone = "-"
                if not edited:
                    start = time.perf_counter()
                    alone = f"{milliseconds(start, s.answer(s.request(method, params))):8.0f}"
                if edited:
                    edit()
                start = time.perf_counter()
                walk = s.request(method, params)
                time.sleep(0.005)
                s.notify("$/cancelRequest", {"id": walk})
                reply = s.answer(walk)
                cancelled = milliseconds(start, reply)
                mark = "" if "error" in reply[1] else " (answered)"
                hover = beside(method, params, edited, ("textDocument/hover", position))
                complete = beside(method, params, edited, ("textDocument/completion", position))
                there = ""
                if kind == "body":
                    there = "      -"
                    if edited:
                        there = f" {beside(method, params, edited, ('textDocument/completion', typed)):6.0f}"
                label = ("after an edit: " if edited else "") + name
                print(f"{label:26s} {alone:>8s} {cancelled:10.0f} {hover:8.0f} {complete:9.0f}{there}{mark}")
        s.send({"jsonrpc": "2.0", "id": 0, "method": "shutdown"})
        s.notify("exit", None)
        s.proc.wait(timeout=60)


if __name__ == "__main__":
    main()
