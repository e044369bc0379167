#!/usr/bin/python3
"""Click-to-frame latency of desktop applications under Xvfb, beside the same
windows written directly with Python's tkinter.

Two windows: a form of 500 widgets whose button changes one label, and a
64x48 tile map on a canvas drawn at scale 3 whose clicked cell changes
colour. For `tavrine gui` the interpreter is wish on the window's own
script, driven by bench/desktop/click_driver.tcl: the time of a click runs
from the click in the window until the frame that answers it has been
applied and drawn. The tkinter peer times its click until its in-place
change has been drawn. Interleaved rounds; prints the median and 90th
percentile of each round and the median of the rounds' medians.

    bench/scripts/desktop_latency.py [BUILD_DIR] [CLICKS] [ROUNDS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DESKTOP = os.path.join(HERE, "..", "desktop")
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build")
CLICKS = int(sys.argv[2]) if len(sys.argv) > 2 else 100
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 3

WINDOWS = {
    # name: (application, the driver's action on its window)
    "form": ("form.tvn", "invoke .w1.w2"),
    "tiles": ("tiles.tvn", "pointer .w1.w2"),
}


def start_display():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
                              pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            sys.exit("desktop_latency.py: Xvfb did not start")
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


def times_in(path):
    with open(path) as f:
        return [int(line) / 1000 for line in f if line.strip()]


def measure_tavrine(tavrine, window, env, work):
    app, action = WINDOWS[window]
    out = os.path.join(work, "tavrine-%s.txt" % window)
    run_env = dict(env, TAVRINE_WISH=os.path.join(DESKTOP, "timed_wish"), DRIVER_CLICKS=str(CLICKS),
                   DRIVER_ACTION=action, DRIVER_OUT=out)
    subprocess.run([tavrine, "gui", os.path.join(DESKTOP, app)], env=run_env, check=True)
    return times_in(out)


def measure_tkinter(window, env, work):
    out = os.path.join(work, "tkinter-%s.txt" % window)
    subprocess.run(["/usr/bin/python3", os.path.join(DESKTOP, "tk_peer.py"), window, str(CLICKS), out], env=env,
                   check=True)
    return times_in(out)


def summary(times):
    ordered = sorted(times)
    return statistics.median(ordered), ordered[int(len(ordered) * 0.9)]


def main():
    for program in ["Xvfb", "wish"]:
        if not shutil.which(program):
            sys.exit("desktop_latency.py: %s is not installed (scripts/install-deps installs it)" % program)
    tavrine = os.path.abspath(os.path.join(BUILD, "bin", "tavrine"))
    server, display = start_display()
    work = tempfile.mkdtemp()
    try:
        env = dict(os.environ, DISPLAY=display)
        results = {}
        for round_ in range(ROUNDS):
            for window in WINDOWS:
                results.setdefault((window, "tavrine"), []).append(summary(measure_tavrine(tavrine, window, env, work)))
                results.setdefault((window, "tkinter"), []).append(summary(measure_tkinter(window, env, work)))
        print("%d clicks per round, %d rounds, under Xvfb" % (CLICKS, ROUNDS))
        for (window, name), rounds in results.items():
            for i, (median, p90) in enumerate(rounds):
                print("  %-5s %-8s round %d: median %.3f ms, p90 %.3f ms" % (window, name, i + 1, median, p90))
        for window in WINDOWS:
            t = statistics.median(r[0] for r in results[(window, "tavrine")])
            p = statistics.median(r[0] for r in results[(window, "tkinter")])
            print("%s: median of medians tavrine %.3f ms, tkinter %.3f ms (tavrine / tkinter %.2f)" % (window, t, p, t / p))
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
