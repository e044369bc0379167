#!/usr/bin/python3
"""The first frame and one update of windows of many labels under Xvfb,
beside a plain Tk script packing the same labels.

For 1,000, 4,000 and 20,000 labels: `tavrine gui` of a window with a
button and the labels, the interpreter driven by
bench/desktop/labels_driver.tcl, which times the first frame from the
moment its line is read until it is applied and drawn, and one click of
the button (which changes one label) until its answering frame is drawn;
the whole start as well, from the command's start (compiling the
program, running it, rendering and sending the frame, the interpreter's
start) to the first frame drawn. The peer is bench/desktop/plain_labels.tcl in wish. Prints the
median of the rounds in milliseconds.

    bench/scripts/desktop_labels.py [BUILD_DIR] [ROUNDS] [SIZES...]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DESKTOP = os.path.join(HERE, "..", "desktop")
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
SIZES = [int(n) for n in sys.argv[3:]] or [1000, 4000, 20000]

APP = """app Labels
  gui
    model
      :count 0
    update step
    view show

def step [model message]
  if (= message "inc")
    assoc model "count" (+ (get model "count") 1)
    model

def show [model]
  div
    button :on-click "inc"
      span "+"
    p (concat "count " (str (get model "count")))
    for x in (range 1 {n}) :key x
      p (concat "label " (str x))
"""


def start_display():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
                              pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            sys.exit("desktop_labels.py: Xvfb did not start")
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


def tavrine_round(work, n, env):
    app = os.path.join(work, f"labels-{n}.tvn")
    with open(app, "w") as f:
        f.write(APP.replace("{n}", str(n)))
    out = os.path.join(work, "times")
    if os.path.exists(out):
        os.remove(out)
    start = time.time()
    # The times are written before the window closes; Tk's own ending of a
    # window of twenty thousand widgets can outlast the command's wait, so
    # the command's status is not looked at here.
    subprocess.run([os.path.join(BUILD, "bin", "tavrine"), "gui", app], check=False, timeout=600,
                   env=dict(env, TAVRINE_WISH=os.path.join(DESKTOP, "labels_wish"), DRIVER_OUT=out))
    with open(out) as f:
        first, update, drawn = (int(x) for x in f.read().split())
    return first / 1000, update / 1000, drawn / 1000 - start * 1000


def plain_round(n, env):
    done = subprocess.run(["wish", os.path.join(DESKTOP, "plain_labels.tcl"), str(n)], check=True, timeout=600,
                          env=env, capture_output=True, text=True)
    first, update = (int(x) / 1000 for x in done.stdout.split())
    return first, update


def main():
    server, display = start_display()
    env = dict(os.environ, DISPLAY=display)
    try:
        with tempfile.TemporaryDirectory() as work:
            print(f"{'labels':>8} {'tavrine first':>14} {'update':>8} {'start to drawn':>15} {'plain Tk first':>15} {'update':>8} {'ratio':>6}")
            for n in SIZES:
                ours, plain = [], []
                for _ in range(ROUNDS):
                    ours.append(tavrine_round(work, n, env))
                    plain.append(plain_round(n, env))
                med = lambda rows, i: statistics.median(r[i] for r in rows)
                print(f"{n:>8} {med(ours, 0):>12.1f}ms {med(ours, 1):>6.1f}ms {med(ours, 2):>13.1f}ms "
                      f"{med(plain, 0):>13.1f}ms {med(plain, 1):>6.1f}ms {med(ours, 0) / med(plain, 0):>6.2f}")
    finally:
        server.kill()


if __name__ == "__main__":
    main()
