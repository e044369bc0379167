#!/usr/bin/python3
"""The classic cross-language programs beside their Lua 5.4 twins.

    bench/programs/classic/run.py [BUILD_DIR] [--rounds N] [--only NAME,...] [--scale F]
    bench/programs/classic/run.py [BUILD_DIR] --check

Each NAME.tvn here is a port, from the program's published description, of
a classic benchmark, written as a user writes it from the guide; NAME.lua
is the same algorithm in Lua 5.4. A program's size is its `const size`
line (the small size of the published output); the table runs each at the
size in SIZES below, where Lua takes about a second, by rewriting that line
and passing the size to the Lua twin as its argument. Both must print the
same text. The programs do far more work than a run's fixed instruction
limit allows, so they run through build/bench/run_with_limit, which raises
it. Rounds are interleaved (ours, then Lua, program by program) and each
figure is the median CPU time (user + system of the process).

--check runs each program at its own small size with the raised limit and
compares what it prints with expected/NAME.txt: the published output
(for mandelbrot, whose published form is binary, the bitmap's bytes in
hexadecimal; for reverse-complement, its output for fasta's text at the
same size).
"""
import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = {
    "binarytrees": 15,
    "fannkuchredux": 10,
    "fasta": 600000,
    "mandelbrot": 1200,
    "nbody": 500000,
    "revcomp": 300000,
    "spectralnorm": 700,
}
SIZE_LINE = re.compile(r"^const size \d+$", re.M)


def measured(cmd):
    """Runs cmd; returns (stdout, CPU seconds of the child)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(cmd, stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        code = os.waitstatus_to_exitcode(status)
        out.seek(0)
        if code != 0:
            err.seek(0)
            sys.exit(f"{' '.join(cmd)} failed with status {code}: {err.read().decode().strip()}")
        return out.read().decode(), usage.ru_utime + usage.ru_stime


class Tools:
    def __init__(self, build, work):
        self.tavrine = os.path.join(build, "bin", "tavrine")
        self.runner = os.path.join(build, "bench", "run_with_limit")
        for path, target in ((self.tavrine, "tavrine"), (self.runner, "run_with_limit")):
            if not os.path.exists(path):
                sys.exit(f"{path} is missing: build the target {target}")
        self.work = work

    def compile(self, name, size=None):
        with open(os.path.join(HERE, name + ".tvn")) as f:
            text = f.read()
        if not SIZE_LINE.search(text):
            sys.exit(f"{name}.tvn has no `const size` line")
        if size is not None:
            text = SIZE_LINE.sub(f"const size {size}", text, count=1)
        source = os.path.join(self.work, name + ".tvn")
        with open(source, "w") as f:
            f.write(text)
        out = os.path.join(self.work, name + ".tvc")
        done = subprocess.run([self.tavrine, "compile", source, "-o", out], capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"tavrine compile {name}.tvn: {done.stdout}{done.stderr}")
        return out


def names(only):
    found = sorted(f[:-4] for f in os.listdir(HERE) if f.endswith(".tvn"))
    return [n for n in found if not only or n in only]


def check(tools, only):
    failed = []
    for name in names(only):
        out, _ = measured([tools.runner, tools.compile(name)])
        with open(os.path.join(HERE, "expected", name + ".txt")) as f:
            expected = f.read()
        if out != expected:
            first = next((i for i, (a, b) in enumerate(zip(out, expected)) if a != b), min(len(out), len(expected)))
            failed.append(f"{name}: prints {len(out)} characters, the published output has {len(expected)};"
                          f" they differ from character {first}: {out[first:first + 60]!r}")
        else:
            print(f"{name}: the published output")
    if failed:
        sys.exit("\n".join(failed))


def table(tools, rounds, only, scale):
    lua = shutil.which("lua5.4")
    if not lua:
        sys.exit("lua5.4 is not installed (scripts/install-deps installs it)")
    programs = names(only)
    sizes = {n: max(1, int(SIZES[n] * scale)) if n not in ("fannkuchredux", "binarytrees") else SIZES[n]
             for n in programs}
    compiled = {n: tools.compile(n, sizes[n]) for n in programs}
    times = {(n, e): [] for n in programs for e in ("tavrine", "lua5.4")}
    for _ in range(rounds):
        for n in programs:
            ours, t = measured([tools.runner, compiled[n]])
            times[(n, "tavrine")].append(t)
            theirs, t = measured([lua, os.path.join(HERE, n + ".lua"), str(sizes[n])])
            times[(n, "lua5.4")].append(t)
            if ours != theirs:
                sys.exit(f"{n} at size {sizes[n]}: tavrine and lua5.4 print different texts")
    print(f"{'program':<16}{'size':>9}{'tavrine s':>11}{'lua5.4 s':>10}{'÷ lua':>8}")
    logs = []
    for n in programs:
        ours = statistics.median(times[(n, "tavrine")])
        theirs = statistics.median(times[(n, "lua5.4")])
        logs.append(math.log(ours / theirs))
        print(f"{n:<16}{sizes[n]:>9}{ours:>11.3f}{theirs:>10.3f}{ours / theirs:>8.2f}")
    print(f"geometric mean ÷ lua5.4: {math.exp(sum(logs) / len(logs)):.2f} ({len(logs)} programs,"
          f" median of {rounds} rounds)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "..", "..", "build"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--only", default="")
    ap.add_argument("--scale", type=float, default=1.0, help="sizes times this factor (not fannkuch, binary-trees)")
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    only = set(filter(None, args.only.split(",")))
    with tempfile.TemporaryDirectory() as work:
        tools = Tools(os.path.abspath(args.build), work)
        if args.check:
            check(tools, only)
        else:
            table(tools, args.rounds, only, args.scale)


if __name__ == "__main__":
    main()
