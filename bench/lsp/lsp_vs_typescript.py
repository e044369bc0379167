#!/usr/bin/python3
"""The language server (`tavrine lsp`) beside TypeScript's own (`tsc --lsp
--stdio` of the npm package pinned in bench/lsp/package.json) on programs of
the same shape and size, both driven over pipes as an editor drives them:

  - hover, completion and definition in a 50-module project of about
    20,000 lines;
  - the diagnostics after a one-line edit of that project (ours are pushed
    after the change; TypeScript's are asked for, as its client does);
  - semantic tokens of one 9,000-line module, asked again and right after
    an edit;
  - resident memory after 500 distinct edits of a 200 KB module, each
    followed by its diagnostics, and the peak.

Rounds are interleaved; each time is the median over the rounds.

    cd bench/lsp && npm ci
    bench/lsp/lsp_vs_typescript.py build/bin/tavrine [ROUNDS] [EDITS] [MEASURE...]

MEASURE names the groups to run (all of them when none is named):
"requests" (hover, completion, definition), "diagnostics", "tokens",
"memory".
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
    """One server with one open document."""

    def __init__(self, name, argv, root, path, language):
        self.name = name
        self.session = Session(argv, cwd=root)
        self.session.request("initialize", {"processId": os.getpid(), "rootUri": "file://" + root,
                                            "capabilities": CAPABILITIES})
        self.session.notify("initialized", {})
        self.uri = "file://" + path
        self.text = open(path).read()
        self.version = 1
        self.pull = name != "tavrine"
        self.session.notify("textDocument/didOpen", {"textDocument": {
            "uri": self.uri, "languageId": language, "version": 1, "text": self.text}})
        self.diagnostics()

    def diagnostics(self):
        if self.pull:
            return self.session.request("textDocument/diagnostic", {"textDocument": {"uri": self.uri}})
        return self.session.wait_notification("textDocument/publishDiagnostics", self.uri)

    def change(self, text):
        self.version += 1
        self.session.notify("textDocument/didChange", {"textDocument": {"uri": self.uri, "version": self.version},
                                                       "contentChanges": [{"text": text}]})
        return self.diagnostics()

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
    groups = set(sys.argv[4:]) or {"requests", "diagnostics", "tokens", "memory"}
    unknown = groups - {"requests", "diagnostics", "tokens", "memory"}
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

        if "diagnostics" in groups:
            cases["diagnostics after an edit (50 modules)"] = (edited(ours, tavrine_edit),
                                                               edited(theirs, typescript_edit))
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

        if "tokens" in groups:
            # One module of 900 functions: about 9,000 lines, 200 KB.
            tvn, ts = write_project(os.path.join(scratch, "large"), 1, 900)
            ours = Peer("tavrine", [binary, "lsp"], tvn, os.path.join(tvn, "m00.tvn"), "tavrine")
            theirs = Peer("typescript", [TSC, "--lsp", "--stdio"], ts, os.path.join(ts, "m00.ts"), "typescript")
            lines = ours.text.count("\n")
            tokens = ([], [])
            for _ in range(rounds):
                tokens[0].append(milliseconds(lambda: ours.session.request(
                    "textDocument/semanticTokens/full", {"textDocument": {"uri": ours.uri}})))
                tokens[1].append(milliseconds(lambda: theirs.session.request(
                    "textDocument/semanticTokens/full", {"textDocument": {"uri": theirs.uri}})))
            rows[f"semantic tokens ({lines} lines, {len(ours.text) // 1024} KB)"] = (
                statistics.median(tokens[0]), statistics.median(tokens[1]), "ms")
            # The same right after an edit (a comment line added), its
            # diagnostics awaited first: nothing found for the text before
            # can be given again.
            edited = ([], [])
            for i in range(min(rounds, 20)):
                for peer, comment, times in ((ours, "# ", edited[0]), (theirs, "// ", edited[1])):
                    peer.change(peer.text + comment + str(i) + "\n")
                    times.append(milliseconds(lambda: peer.session.request(
                        "textDocument/semanticTokens/full", {"textDocument": {"uri": peer.uri}})))
            rows["semantic tokens after an edit"] = (statistics.median(edited[0]), statistics.median(edited[1]), "ms")
            ours.close()
            theirs.close()

        if "memory" in groups:
            # One module of 1,200 functions: about 12,000 lines, 200 KB.
            tvn, ts = write_project(os.path.join(scratch, "edited"), 1, 1200)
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
    print(f"{'measure':48} {'tavrine':>10} {'typescript':>11}")
    for name, (a, b, unit) in rows.items():
        print(f"{name:48} {a:7.2f} {unit:3}{b:8.2f} {unit}")


if __name__ == "__main__":
    main()
