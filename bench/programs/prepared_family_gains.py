#!/usr/bin/python3
"""What each family of prepared forms still gains, program by program.

    bench/programs/prepared_family_gains.py [BUILD_DIR] [--jobs N] [--only NAME,...]

Every program here (the twins in bench/programs/ and the classic programs
in bench/programs/classic/ at their own small sizes) is compiled once and
run under callgrind through build/bench/run_with_limit: with every family
on, with each family off in turn, and with all of them off. The table gives
the instructions each run took more than with every family on, in percent
(a family whose column is about zero everywhere gains nothing: the general
path does as well without it). Instruction counts move a fraction of a
percent between runs, where times on a busy machine move by a third.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FAMILY = re.compile(r'^TAVRINE_PREPARED_FAMILY\(\w+, "([a-z-]+)"\)', re.M)
SKIPPED = {"empty", "json_round_trip"}  # nothing to measure; reads a file of its own


def families(root):
    with open(os.path.join(root, "src", "bytecode", "vm", "prepared_opcodes.def")) as f:
        return FAMILY.findall(f.read())


def programs(only):
    found = []
    # A classic program is named with its folder: mandelbrot is both a twin
    # and a classic program.
    for directory, prefix in ((HERE, ""), (os.path.join(HERE, "classic"), "classic/")):
        for name in sorted(os.listdir(directory)):
            stem, ext = os.path.splitext(name)
            if ext == ".tvn" and stem not in SKIPPED and (not only or stem in only):
                found.append((prefix + stem, os.path.join(directory, name)))
    return found


def instructions(runner, module, without, work):
    out = tempfile.NamedTemporaryFile(dir=work, delete=False).name
    cmd = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", runner, module]
    if without:
        cmd += ["--without", without]
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed: {done.stderr[-2000:]}")
    with open(out) as f:
        for line in f:
            if line.startswith("summary:"):
                return int(line.split()[1])
    sys.exit(f"no summary from callgrind for {module}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    if not shutil.which("valgrind"):
        print("skipped: valgrind is not installed")
        return
    root = os.path.join(HERE, "..", "..")
    tavrine = os.path.join(args.build, "bin", "tavrine")
    runner = os.path.join(args.build, "bench", "run_with_limit")
    names = families(root)
    configs = [""] + names + ["all"]
    with tempfile.TemporaryDirectory() as work:
        modules = []
        for stem, source in programs(set(filter(None, args.only.split(",")))):
            module = os.path.join(work, stem.replace("/", "-") + ".tvc")
            done = subprocess.run([tavrine, "compile", source, "-o", module], capture_output=True, text=True)
            if done.returncode != 0:
                sys.exit(f"tavrine compile {source}: {done.stdout}{done.stderr}")
            modules.append((stem, module))
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            counts = {(stem, c): pool.submit(instructions, runner, module, c, work)
                      for stem, module in modules for c in configs}
            counts = {key: future.result() for key, future in counts.items()}
    width = max(len(n) for n in configs[1:])
    print(f"{'program':22s} {'instructions':>13s} " + " ".join(f"{c:>{width}s}" for c in configs[1:]))
    for stem, _ in modules:
        base = counts[(stem, "")]
        cells = [f"{100.0 * (counts[(stem, c)] - base) / base:+{width}.1f}" for c in configs[1:]]
        print(f"{stem:22s} {base:13d} " + " ".join(cells))


if __name__ == "__main__":
    main()
