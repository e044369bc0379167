#!/usr/bin/python3
"""The language server (`tavrine lsp`) beside TypeScript's own (`tsc --lsp
--stdio` of the npm package pinned in bench/lsp/package.json) on programs of
the same shape and size, both driven over pipes as an editor drives them:

  - hover, completion and definition in a 50-module project of about
    20,000 lines;
  - the diagnostics after a one-line edit of a function body in a 50-module
    project of about 22,000 lines that uses records, variants and
    `std/control`'s `cond` (bench/lsp/macro_project.py), and the
    diagnostics of a dependent module after a signature change in the
    module it imports, both modules open (ours are pushed after the change;
    TypeScript's are asked for, as its client does);
  - semantic tokens of one 9,000-line module after an edit, and again;
  - resident memory after 500 distinct edits of a 200 KB module that uses
    records, variants and `cond`, each followed by its diagnostics, and
    the peak.

Rounds are interleaved; each time is the median over the rounds.

    cd bench/lsp && npm ci
    bench/lsp/lsp_vs_typescript.py build/bin/tavrine [ROUNDS] [EDITS] [MEASURE...]

MEASURE names the groups to run (all of them when none is named):
"requests" (hover, completion, definition), "diagnostics", "signature",
"tokens", "memory".
"""
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "language"))
import generate_project  # noqa: E402
import macro_project  # noqa: E402
from lsp_session import Session  # noqa: E402

TSC = os.path.join(HERE, "node_modules", ".bin", "tsc")
CAPABILITIES = {"textDocument": {
    "diagnostic": {}, "publishDiagnostics": {}, "hover": {}, "completion": {}, "definition": {},
    "semanticTokens": {"requests": {"full": True}, "tokenTypes": [], "tokenModifiers": [], "formats": ["relative"]}}}


def write_project(root, modules, functions):
    generate_project.MODULES = modules
    generate_project.FUNCTIONS = functions
    return generate_project.write(root)


def position(text, word, into=0):
    offset = text.index(word) + into
    line = text.count("\n", 0, offset)
    return {"line": line, "character": offset - (text.rfind("\n", 0, offset) + 1)}


class Peer:
    """One server with its open documents; the first is the one edited
    unless a change names another."""

    def __init__(self, name, argv, root, path, language, others=()):
        self.name = name
        self.session = Session(argv, cwd=root)
        self.session.request("initialize", {"processId": os.getpid(), "rootUri": "file://" + root,
                                            "capabilities": CAPABILITIES})
        self.session.notify("initialized", {})
        self.pull = name != "tavrine"
        self.texts, self.versions, self.uris = {}, {}, []
        for opened in (path,) + tuple(others):
            uri = "file://" + opened
            self.uris.append(uri)
            self.texts[uri] = open(opened).read()
            self.versions[uri] = 1
            self.session.notify("textDocument/didOpen", {"textDocument": {
                "uri": uri, "languageId": language, "version": 1, "text": self.texts[uri]}})
            self.diagnostics(uri)
        self.uri = self.uris[0]
        self.text = self.texts[self.uri]

    def diagnostics(self, uri=None):
        uri = uri or self.uri
        if self.pull:
            return self.session.request("textDocument/diagnostic", {"textDocument": {"uri": uri}})
        # Each change publishes every open document's list: all are taken.
        lists = {u: self.session.wait_notification("textDocument/publishDiagnostics", u)
                 for u in self.uris if u in self.texts}
        return lists[uri]

    def change(self, text, uri=None, seen=None):
        """Changes `uri` (the first document) to `text` and gives the
        diagnostics of `seen` (the changed document)."""
        uri = uri or self.uri
        self.versions[uri] += 1
        self.texts[uri] = text
        if uri == self.uri:
            self.text = text
        self.session.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": self.versions[uri]},
                                                       "contentChanges": [{"text": text}]})
        return self.diagnostics(seen or uri)

    def at(self, word, into=0):
        return {"textDocument": {"uri": self.uri}, "position": position(self.text, word, into)}

    def close(self):
        self.session.close()

def milliseconds(run):
    start = time.perf_counter()
    run()
    return (time.perf_counter() - start) * 1000


def tavrine_edit(text, n):
    return text.replace("let r (* q 2)", f"let r (* q {n + 3})", 1)


def typescript_edit(text, n):
    return text.replace("const r = q * 2;", f"const r = q * {n + 3};", 1)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    edits = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    every = {"requests", "diagnostics", "signature", "tokens", "memory"}
    groups = set(sys.argv[4:]) or every
    unknown = groups - every
    if unknown:
        sys.exit("unknown measure: " + ", ".join(sorted(unknown)))
    rows = {}
    with tempfile.TemporaryDirectory() as scratch:
        # 50 modules of 38 functions: about 20,000 lines.
        tvn, ts = write_project(os.path.join(scratch, "project"), 50, 38)
        ours = Peer("tavrine", [binary, "lsp"], tvn, os.path.join(tvn, "m25.tvn"), "tavrine")
        theirs = Peer("typescript", [TSC, "--lsp", "--stdio"], ts, os.path.join(ts, "m25.ts"), "typescript")
        cases = {} if "requests" not in groups else {
            "hover": (lambda: ours.session.request("textDocument/hover", ours.at("f25_19 b a", 2)),
                      lambda: theirs.session.request("textDocument/hover", theirs.at("f25_19(b, a)", 2))),
            "completion": (lambda: ours.session.request("textDocument/completion", ours.at("f25_19 b a", 5)),
                           lambda: theirs.session.request("textDocument/completion", theirs.at("f25_19(b, a)", 5))),
            "definition": (lambda: ours.session.request("textDocument/definition", ours.at("f25_19 b a", 2)),
                           lambda: theirs.session.request("textDocument/definition", theirs.at("f25_19(b, a)", 2))),
        }
        counter = [0]

        def edited(peer, edit):
            def run():
                counter[0] += 1
                peer.change(edit(peer.text, counter[0]))
            return run

        times = {name: ([], []) for name in cases}
        for run_ours, run_theirs in cases.values():  # warm both, as an editor session is
            run_ours()
            run_theirs()
        for _ in range(rounds):
            for name, (run_ours, run_theirs) in cases.items():
                times[name][0].append(milliseconds(run_ours))
                times[name][1].append(milliseconds(run_theirs))
        ours.close()
        theirs.close()
        for name, (a, b) in times.items():
            rows[name] = (statistics.median(a), statistics.median(b), "ms")

        if groups & {"diagnostics", "signature"}:
            # 50 modules of 30 functions with records, variants and `cond`:
            # about 22,000 lines. m25 is edited; m25 calls m24's f24_00.
            tvn, ts = macro_project.write(os.path.join(scratch, "macros"), 50, 30)
            ours = Peer("tavrine", [binary, "lsp"], tvn, os.path.join(tvn, "m25.tvn"), "tavrine",
                        [os.path.join(tvn, "m24.tvn")])
            theirs = Peer("typescript", [TSC, "--lsp", "--stdio"], ts, os.path.join(ts, "m25.ts"), "typescript",
                          [os.path.join(ts, "m24.ts")])
            used = {"tavrine": ("def f24_00 [a: Int b: Int] -> Int", "def f24_00 [a: Int b: String] -> Int"),
                    "typescript": ("function f24_00(a: number, b: number)", "function f24_00(a: number, b: string)")}
            imported = {peer.name: (peer.uris[1], peer.texts[peer.uris[1]]) for peer in (ours, theirs)}

            def signature(peer, n):
                # Every other round the parameter's type differs from what
                # m25 passes: m25's diagnostics come and go.
                uri, text = imported[peer.name]
                if n % 2:
                    text = text.replace(*used[peer.name], 1)
                peer.change(text, uri, peer.uri)

            measured = {}
            if "diagnostics" in groups:
                measured["diagnostics after a body edit (50 modules, macros)"] = (
                    lambda n: ours.change(tavrine_edit(ours.text, n)),
                    lambda n: theirs.change(typescript_edit(theirs.text, n)))
            if "signature" in groups:
                measured["a signature change seen in the importing module"] = (
                    lambda n: signature(ours, n), lambda n: signature(theirs, n))
            for run_ours, run_theirs in measured.values():
                run_ours(0)
                run_theirs(0)
            times = {name: ([], []) for name in measured}
            for n in range(1, 2 * rounds + 1):
                for name, (run_ours, run_theirs) in measured.items():
                    times[name][0].append(milliseconds(lambda: run_ours(n)))
                    times[name][1].append(milliseconds(lambda: run_theirs(n)))
            ours.close()
            theirs.close()
            for name, (a, b) in times.items():
                rows[name] = (statistics.median(a), statistics.median(b), "ms")

        if "tokens" in groups:
            # One module of 900 functions: about 9,000 lines, 200 KB.
            tvn, ts = write_project(os.path.join(scratch, "large"), 1, 900)
            ours = Peer("tavrine", [binary, "lsp"], tvn, os.path.join(tvn, "m00.tvn"), "tavrine")
            theirs = Peer("typescript", [TSC, "--lsp", "--stdio"], ts, os.path.join(ts, "m00.ts"), "typescript")
            lines = ours.text.count("\n")
            size = len(ours.text) // 1024
            request = "textDocument/semanticTokens/full"
            edited, again = ([], []), ([], [])
            # An editor asks for the tokens after each change (each round
            # edits the module first and waits for that edit's diagnostics,
            # so neither server answers from an earlier text), and again
            # when it shows the unchanged document once more.
            for n in range(rounds):
                ours.change(tavrine_edit(ours.text, 2000 + n))
                theirs.change(typescript_edit(theirs.text, 2000 + n))
                for times in (edited, again):
                    times[0].append(milliseconds(lambda: ours.session.request(
                        request, {"textDocument": {"uri": ours.uri}})))
                    times[1].append(milliseconds(lambda: theirs.session.request(
                        request, {"textDocument": {"uri": theirs.uri}})))
            for label, times in (("after an edit", edited), ("again, text unchanged", again)):
                rows[f"semantic tokens {label} ({lines} lines, {size} KB)"] = (
                    statistics.median(times[0]), statistics.median(times[1]), "ms")
            ours.close()
            theirs.close()

        if "memory" in groups:
            # One module of 820 functions with records, variants and
            # `cond`: about 11,500 lines, 200 KB.
            tvn, ts = macro_project.write(os.path.join(scratch, "edited"), 1, 820)
            ours = Peer("tavrine", [binary, "lsp"], tvn, os.path.join(tvn, "m00.tvn"), "tavrine")
            theirs = Peer("typescript", [TSC, "--lsp", "--stdio"], ts, os.path.join(ts, "m00.ts"), "typescript")
            size = len(ours.text) // 1024
            for i in range(edits):
                ours.change(tavrine_edit(ours.text, 1000 + i))
                theirs.change(typescript_edit(theirs.text, 1000 + i))
            rows[f"resident memory after {edits} edits of {size} KB"] = (
                ours.session.rss_mib(), theirs.session.rss_mib(), "MiB")
            rows["peak resident memory"] = (ours.session.rss_mib("VmHWM"), theirs.session.rss_mib("VmHWM"), "MiB")
            ours.close()
            theirs.close()
    print(f"{'measure':62} {'tavrine':>10} {'typescript':>11}")
    for name, (a, b, unit) in rows.items():
        print(f"{name:62} {a:7.2f} {unit:3}{b:8.2f} {unit}")


if __name__ == "__main__":
    main()
