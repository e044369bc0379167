#!/usr/bin/python3
"""Times a constant computing fib 25 through the checking road (CheckFiles)
beside python3 running the same recursion, interleaved, and prints the
medians and their ratios: once on the compiled session bytecode, once
walked (the function takes a size test's Result apart with `match`, which
python3 does with a tuple).

    bench/eval/fib_vs_python.py [BUILD_DIR] [--rounds N]

Each round runs each benchmark once (Google Benchmark, CPU time per
iteration) and each python3 program once (the best of five process-time
runs of fib(25)); the figures are the medians over the rounds.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

PYTHON_FIB = """
import time
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)
best = None
for _ in range(5):
    t = time.process_time()
    assert fib(25) == 75025
    d = time.process_time() - t
    best = d if best is None or d < best else best
print(best * 1000)
"""

PYTHON_WALKED_FIB = """
import time
def size(n):
    return ("ok", n) if n < 2 else ("error", n)
def fib(n):
    case, v = size(n)
    if case == "ok":
        return v
    return fib(v - 1) + fib(v - 2)
best = None
for _ in range(5):
    t = time.process_time()
    assert fib(25) == 75025
    d = time.process_time() - t
    best = d if best is None or d < best else best
print(best * 1000)
"""


def tavrine_ms(bench, name):
    out = subprocess.run([bench, "--benchmark_filter=^" + name + "$", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    runs = json.loads(out)["benchmarks"]
    if runs and runs[0].get("error_occurred"):
        sys.exit("the benchmark failed: " + runs[0].get("error_message", ""))
    return runs[0]["cpu_time"]


def python_ms(program):
    return float(subprocess.run(["/usr/bin/python3", "-c", program], check=True, capture_output=True,
                                text=True).stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "..", "build"))
    ap.add_argument("--rounds", type=int, default=7)
    args = ap.parse_args()
    bench = os.path.join(args.build, "bench", "eval_bench")
    if not os.path.exists(bench):
        sys.exit(f"{bench} is missing: build the target eval_bench")
    cases = (("compiled session bytecode", "CompiledFib25", PYTHON_FIB),
             ("walked (match)", "WalkedFib25", PYTHON_WALKED_FIB))
    ours = {name: [] for _, name, _ in cases}
    theirs = {name: [] for _, name, _ in cases}
    for _ in range(args.rounds):
        for _, name, program in cases:
            ours[name].append(tavrine_ms(bench, name))
            theirs[name].append(python_ms(program))
    for label, name, _ in cases:
        a, b = statistics.median(ours[name]), statistics.median(theirs[name])
        print(f"fib 25 constant, {label}: {a:.1f} ms; python3 on the same recursion: {b:.1f} ms "
              f"(medians of {args.rounds}); ratio {a / b:.2f}")

if __name__ == "__main__":
    main()
