#!/usr/bin/python3
"""Times `tavrine check` cold: a small application (goal: under 20 ms) and
the generated 20-module, 10,000-line program beside `tsc --noEmit` (goal:
under 150 ms and at least 5x ahead). The large comparison is the shared one
of bench/check/check_speed.py, on the one generator in bench/language/.
Rounds are interleaved; the figures are medians of wall time.

    cd bench && npm ci
    bench/scripts/check_speed.py build/bin/tavrine [ROUNDS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

SMALL_APP = """app Counter
  gui
    model
      :count 0
    update step
    view show

variant Msg
  Increment
  Reset

def step [model message: Msg]
  match message
    Increment
      assoc model "count" (+ (get model "count") 1)
    Reset
      assoc model "count" 0

def show [model]
  div :class "counter"
    h1 (str (get model "count"))
    button :on-click Increment
      span "more"
    button :on-click Reset
      span "reset"
"""


def timed(command, cwd):
    start = time.perf_counter()
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    return (time.perf_counter() - start) * 1000, done


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tavrine = os.path.abspath(sys.argv[1])
    rounds = sys.argv[2] if len(sys.argv) > 2 else "11"
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "main.tvn")
        with open(path, "w") as f:
            f.write(SMALL_APP)
        times = []
        for _ in range(int(rounds)):
            elapsed, done = timed([tavrine, "check", path], root)
            if done.returncode != 0:
                sys.exit("tavrine check reported problems:\n" + done.stdout + done.stderr)
            times.append(elapsed)
    print(f"small app check    {statistics.median(times):8.1f} ms")
    shared = os.path.join(HERE, "..", "check", "check_speed.py")
    sys.exit(subprocess.run([sys.executable, shared, tavrine, rounds]).returncode)


if __name__ == "__main__":
    main()
