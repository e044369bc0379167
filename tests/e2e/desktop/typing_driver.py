#!/usr/bin/python3
"""Types into a desktop application's window as a fast typist would.

Usage: typing_driver.py TAVRINE APP WORKDIR RUNS KEYS...

For each run: starts `TAVRINE gui APP` with the typing interpreter, waits
until its entry has the focus, sends KEYS with xdotool (a word "type:TEXT"
types TEXT at 5 ms a key, any other word is one `xdotool key` chord),
tells the window to report, and prints what it wrote, the runs separated
by a line "--". Runs on the display of the environment (under xvfb-run).
"""
import os
import subprocess
import sys
import time

tavrine, app, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
keys = sys.argv[5:]
here = os.path.dirname(os.path.abspath(__file__))


def wait_for(path, process, seconds):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if process.poll() is not None or time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


for run in range(runs):
    ready, go, out = (os.path.join(work, f"{name}-{run}") for name in ("ready", "go", "out"))
    env = dict(os.environ, TAVRINE_WISH=os.path.join(here, "typing_wish"),
               TYPING_READY=ready, TYPING_GO=go, TYPING_OUT=out)
    window = subprocess.Popen([tavrine, "gui", app], env=env, stderr=subprocess.PIPE, text=True)
    if not wait_for(ready, window, 30):
        window.kill()
        print(f"run {run}: the window never became ready: {window.communicate()[1]}")
        sys.exit(1)
    for word in keys:
        if word.startswith("type:"):
            subprocess.run(["xdotool", "type", "--delay", "5", word[5:]], check=True)
        else:
            subprocess.run(["xdotool", "key", "--delay", "5", word], check=True)
    open(go, "w").close()
    try:
        _, errors = window.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        window.kill()
        print(f"run {run}: the window did not close")
        sys.exit(1)
    if window.returncode != 0:
        print(f"run {run}: status {window.returncode}: {errors}")
        sys.exit(1)
    with open(out) as f:
        sys.stdout.write(f.read())
    print("--")
