#!/usr/bin/python3
"""Times a constant computing fib 25 through the checking road (the compiled
session bytecode, through CheckFiles) beside python3 running the same
recursion, interleaved, and prints the medians and their ratio.

    bench/eval/fib_vs_python.py [BUILD_DIR] [--rounds N]

Each round runs the benchmark binary once (Google Benchmark, CPU time per
iteration) and then python3 once (the best of five process-time runs of
fib(25)); the figures are the medians over the rounds.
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


def tavrine_ms(bench):
    out = subprocess.run([bench, "--benchmark_filter=CompiledFib25", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    runs = json.loads(out)["benchmarks"]
    if runs and runs[0].get("error_occurred"):
        sys.exit("the benchmark failed: " + runs[0].get("error_message", ""))
    return runs[0]["cpu_time"]


def python_ms():
    return float(subprocess.run(["/usr/bin/python3", "-c", PYTHON_FIB], check=True, capture_output=True,
                                text=True).stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "..", "build"))
    ap.add_argument("--rounds", type=int, default=7)
    args = ap.parse_args()
    bench = os.path.join(args.build, "bench", "eval_bench")
    if not os.path.exists(bench):
        sys.exit(f"{bench} is missing: build the target eval_bench")
    ours, theirs = [], []
    for _ in range(args.rounds):
        ours.append(tavrine_ms(bench))
        theirs.append(python_ms())
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"fib 25 constant, compiled session bytecode: {a:.1f} ms (median of {args.rounds})")
    print(f"fib(25) in python3:                         {b:.1f} ms (median of {args.rounds})")
    print(f"ratio tavrine / python3: {a / b:.2f}")


if __name__ == "__main__":
    main()
