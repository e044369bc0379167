#!/usr/bin/python3
"""Times `tavrine check` of a generated program of 20 modules and about
10,000 lines (records, variants, small functions calling across modules),
cold, beside `tsc --noEmit` of the npm package pinned in bench/package.json
on the same program in TypeScript. Rounds are interleaved; the figures are
medians of wall time.

    cd bench && npm ci
    bench/check/check_speed.py build/bin/tavrine [ROUNDS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "language"))
import generate_project  # noqa: E402

TSC = os.path.join(HERE, "..", "node_modules", ".bin", "tsc")


def timed(command, cwd):
    start = time.perf_counter()
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    elapsed = (time.perf_counter() - start) * 1000
    return elapsed, done


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tavrine = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    with tempfile.TemporaryDirectory() as root:
        tvn, ts = generate_project.write(root)
        ours, theirs = [], []
        for _ in range(rounds):
            elapsed, done = timed([tavrine, "check", os.path.join(tvn, "main.tvn")], tvn)
            if done.returncode != 0:
                sys.exit("tavrine check reported problems:\n" + done.stdout + done.stderr)
            ours.append(elapsed)
            elapsed, done = timed([TSC, "--noEmit", "-p", ts], ts)
            if done.returncode != 0:
                sys.exit("tsc reported problems:\n" + done.stdout + done.stderr)
            theirs.append(elapsed)
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"tavrine check      {a:8.1f} ms")
    print(f"tsc --noEmit       {b:8.1f} ms")
    print(f"ratio              {b / a:8.1f}x")


if __name__ == "__main__":
    main()
