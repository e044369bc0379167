#!/usr/bin/python3
"""Programs in the language beside their twins in Lua 5.4 and CPython.

    bench/programs/run.py [BUILD_DIR] [--rounds N] [--only NAME,...] [--no-growth]

Every workload NAME.tvn here is compiled once with `tavrine compile` and run
with `tavrine exec`; NAME.lua and NAME.py do the same work and must print the
same value. Rounds are interleaved (each round runs every workload on every
runtime, in an order that rotates) and each figure is the median CPU time
(user + system of the process) over the rounds, net of the median of that
runtime's empty program. A runtime that is missing, or a twin that is
missing, leaves its column empty.

The growth table gives the cost of one operation at collection sizes from
10 to 100,000 elements, net of start-up (the empty program) and of building
the collection: "update" overwrites keys of a built dictionary that only
its updater holds, "shared update" makes new versions of one that stays
held (both net of the same program making no update); "insert" and
"append" build collections of the given size, 100,000 operations in all
whatever the size, net of start-up. A process costs milliseconds and varies
by as much from run to run, so each figure is the median over the rounds of
the difference between a program and its base run in the same round, and
the updates fill what a run's instruction limit leaves after building the
dictionary (100,000 updates up to 10,000 keys, 30,000 at 100,000); the
range beside a figure is its middle half over the rounds.
"""
import argparse
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = [10, 100, 1000, 10000, 100000]
# Updates of a built dictionary of each size: with building it they stay
# within a run's instruction limit (1,000,000; some 33,000 updates fit
# after building 100,000 keys, and 30,000 leave a margin).
UPDATES = {10: 100000, 100: 100000, 1000: 100000, 10000: 100000, 100000: 30000}


def measured(cmd):
    """Runs cmd; returns (stdout, CPU seconds of the child: user + system,
    the child's peak resident memory in bytes)."""
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=err)
        out = proc.stdout.read().decode()
        proc.stdout.close()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            err.seek(0)
            sys.exit(f"{' '.join(cmd)} failed with status {proc.returncode}: {err.read().decode().strip()}")
    return out, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024


def timed(cmd):
    """Runs cmd; returns (stdout, CPU seconds of the child: user + system)."""
    out, cpu, _ = measured(cmd)
    return out, cpu


def value_of(engine, out):
    if engine == "tavrine":
        answer = json.loads(out)
        if not answer.get("ok"):
            sys.exit(f"tavrine exec: {out}")
        return str(answer["value"])
    return out.strip()


class Runtimes:
    def __init__(self, build, work):
        self.tavrine = os.path.join(build, "bin", "tavrine")
        if not os.path.exists(self.tavrine):
            sys.exit(f"{self.tavrine} is missing: build the target tavrine")
        self.work = work
        self.engines = ["tavrine"]
        self.lua = shutil.which("lua5.4")
        if self.lua:
            self.engines.append("lua5.4")
        else:
            print("lua5.4 is not installed: its column is left out (scripts/install-deps installs it)")
        self.python = "/usr/bin/python3"
        self.engines.append("cpython")

    def compile(self, source, name):
        out = os.path.join(self.work, name + ".tvc")
        subprocess.run([self.tavrine, "compile", source, "-o", out], check=True, capture_output=True)
        return out

    def command(self, engine, base):
        if engine == "tavrine":
            return [self.tavrine, "exec", os.path.join(self.work, os.path.basename(base) + ".tvc")]
        if engine == "lua5.4":
            return [self.lua, base + ".lua"] if os.path.exists(base + ".lua") else None
        return [self.python, base + ".py"] if os.path.exists(base + ".py") else None


def median_net(samples, empty):
    return max(statistics.median(samples) - statistics.median(empty), 1e-6)


def workloads(rt, rounds, only):
    names = sorted(f[:-4] for f in os.listdir(HERE) if f.endswith(".tvn") and f != "empty.tvn")
    if only:
        names = [n for n in names if n in only]
    bases = {}
    for n in ["empty"] + names:
        rt.compile(os.path.join(HERE, n + ".tvn"), n)
        bases[n] = os.path.join(HERE, n)
    times = {(n, e): [] for n in ["empty"] + names for e in rt.engines}
    peaks = {(n, e): [] for n in ["empty"] + names for e in rt.engines}
    expected = {}
    for k in range(rounds):
        order = rt.engines[k % len(rt.engines):] + rt.engines[:k % len(rt.engines)]
        for n in ["empty"] + names:
            for e in order:
                cmd = rt.command(e, bases[n])
                if cmd is None:
                    continue
                out, cpu, peak = measured(cmd)
                v = value_of(e, out)
                if expected.setdefault(n, v) != v:
                    sys.exit(f"{n}: {e} prints {v}, another runtime {expected[n]}")
                times[(n, e)].append(cpu)
                peaks[(n, e)].append(peak)
    print(f"{'workload':<18}{'tavrine ms':>11}{'lua5.4 ms':>11}{'÷ lua':>7}{'cpython ms':>12}{'÷ cpython':>10}")
    logs = {"lua5.4": [], "cpython": []}
    for n in names:
        ours = median_net(times[(n, "tavrine")], times[("empty", "tavrine")])
        line = f"{n:<18}{ours * 1e3:>11.2f}"
        for e, width in (("lua5.4", 11), ("cpython", 12)):
            if times.get((n, e)):
                theirs = median_net(times[(n, e)], times[("empty", e)])
                logs[e].append(math.log(ours / theirs))
                line += f"{theirs * 1e3:>{width}.2f}{ours / theirs:>{7 if e == 'lua5.4' else 10}.2f}"
            else:
                line += f"{'-':>{width}}{'-':>{7 if e == 'lua5.4' else 10}}"
        print(line)
    means = "  ".join(f"÷ {e} {math.exp(sum(v) / len(v)):.2f} ({len(v)} workloads)" for e, v in logs.items() if v)
    print(f"geometric mean: {means}")
    if "json_round_trip" in names and peaks[("json_round_trip", "cpython")]:
        ours, theirs = (statistics.median(peaks[("json_round_trip", e)]) for e in ("tavrine", "cpython"))
        print(f"json_round_trip peak memory: tavrine {ours / 2**20:.1f} MB, cpython {theirs / 2**20:.1f} MB"
              f" (÷ cpython {ours / theirs:.2f})")
    empties = "  ".join(f"{e} {statistics.median(times[('empty', e)]) * 1e3:.2f} ms" for e in rt.engines)
    print(f"empty programs (subtracted): {empties}")


def growth(rt, rounds):
    programs = {}
    for size in SIZES:
        for kind in ("dict_insert", "append"):
            with open(os.path.join(HERE, "growth", kind + ".tvn")) as f:
                text = f.read().replace("REPEAT", str(100000 // size)).replace("SIZE", str(size))
            programs[(kind, size)] = text
        for kind in ("dict_update", "shared_dict_update"):
            with open(os.path.join(HERE, "growth", kind + ".tvn")) as f:
                text = f.read().replace("SIZE", str(size))
            programs[(kind, size)] = text.replace("UPDATES", str(UPDATES[size]))
            programs[(kind + "-base", size)] = text.replace("UPDATES", "0")
    programs[("empty", 0)] = "0\n"
    compiled = {}
    for (kind, size), text in programs.items():
        src = os.path.join(rt.work, f"{kind}_{size}.tvn")
        with open(src, "w") as f:
            f.write(text)
        compiled[(kind, size)] = rt.compile(src, f"{kind}_{size}")
    # One operation's cost in each round: the program's time less its base's
    # in the same round, so that a change of the machine's load between
    # rounds falls out of the difference.
    per_op = {(kind, size): [] for (kind, size) in programs if not kind.endswith("-base") and kind != "empty"}
    for _ in range(rounds):
        t = {key: timed([rt.tavrine, "exec", path])[1] for key, path in compiled.items()}
        for kind, size in per_op:
            base = t.get((kind + "-base", size), t[("empty", 0)])
            count = UPDATES[size] if kind.endswith("update") else 100000
            per_op[(kind, size)].append((t[(kind, size)] - base) / count * 1e9)

    def figure(kind, size):
        samples = per_op[(kind, size)]
        low, _, high = statistics.quantiles(samples, n=4) if len(samples) > 1 else (samples[0],) * 3
        return f"{max(statistics.median(samples), 0):.0f} [{low:.0f}, {high:.0f}]"

    print(f"{'size':>8}{'update ns':>22}{'shared update ns':>22}{'insert ns':>22}{'append ns':>22}")
    for size in SIZES:
        print(f"{size:>8}" + "".join(f"{figure(kind, size):>22}"
                                     for kind in ("dict_update", "shared_dict_update", "dict_insert", "append")))
    print("(update: net of building the dictionary; insert and append: net of the empty program;"
          " in brackets the middle half of the rounds)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "..", "build"))
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--only", default="")
    ap.add_argument("--no-growth", action="store_true")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        rt = Runtimes(args.build, work)
        workloads(rt, args.rounds, set(filter(None, args.only.split(","))))
        if not args.no_growth:
            print()
            growth(rt, args.rounds)


if __name__ == "__main__":
    main()
