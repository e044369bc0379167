#!/usr/bin/python3
"""Runs each workload of the machine and its Lua twin, interleaved, and prints
the time ratios against Lua 5.4 and LuaJIT's interpreter (luajit -joff).

    bench/twins/run_twins.py [BUILD_DIR] [--rounds N] [--repeats N] [--best]

Each round runs every workload once on every engine (one process each,
REPEATS runs inside it, the best CPU time kept); a workload's figure is the
median over the rounds (with --best the fastest round, steadier on a machine
that other work shares). Values must agree across engines, and the machine's
instruction count must equal the unprepared plain run's (vm_twins --check).
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.split()
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "..", "build"))
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--repeats", type=int, default=10)
    ap.add_argument("--best", action="store_true", help="keep each workload's fastest round, not the median")
    args = ap.parse_args()
    twins = os.path.join(args.build, "bench", "vm_twins")
    if not os.path.exists(twins):
        sys.exit(f"{twins} is missing: build the target vm_twins")
    engines = [("tavrine", None)]
    for name, cmd in (("lua5.4", ["lua5.4"]), ("luajit-joff", ["luajit", "-joff"])):
        if shutil.which(cmd[0]):
            engines.append((name, cmd))
        else:
            print(f"{cmd[0]} is not installed: its column is left out (scripts/install-deps installs it)")

    check = subprocess.run([twins, "--check"], capture_output=True, text=True)
    expected = {}
    for line in check.stdout.splitlines():
        status, name, rest = line.split(" ", 2)
        if status != "ok":
            sys.exit("vm_twins --check: " + line)
        expected[name.rstrip(":")] = rest.split()[0].split("/")
    workloads = run([twins, "--list"])
    times = {(w, e): [] for w in workloads for e, _ in engines}
    for _ in range(args.rounds):
        for w in workloads:
            for engine, cmd in engines:
                if cmd is None:
                    value, seconds, count = run([twins, w, str(args.repeats)])
                    if [value, count] != expected[w]:
                        sys.exit(f"{w}: value/count {value}/{count}, plain run {'/'.join(expected[w])}")
                else:
                    value, seconds = run(cmd + [os.path.join(HERE, "runner.lua"), w, str(args.repeats)])
                    if value != expected[w][0]:
                        sys.exit(f"{w}: {engine} gives {value}, the machine {expected[w][0]}")
                times[(w, engine)].append(float(seconds))

    figure = min if args.best else statistics.median
    others = [e for e, cmd in engines if cmd]
    header = f"{'workload':<20}{'tavrine ms':>11}" + "".join(f"{e + ' ms':>16}{'ratio':>7}" for e in others)
    print(header)
    logs = {e: [] for e in others}
    for w in workloads:
        ours = figure(times[(w, "tavrine")])
        line = f"{w:<20}{ours * 1e3:>11.3f}"
        for e in others:
            theirs = figure(times[(w, e)])
            ratio = ours / theirs
            logs[e].append(math.log(ratio))
            line += f"{theirs * 1e3:>16.3f}{ratio:>7.2f}"
        print(line)
    print(f"{'geometric mean':<31}" + "".join(f"{'':>16}{math.exp(sum(l) / len(l)):>7.2f}" for l in logs.values()))


if __name__ == "__main__":
    main()
