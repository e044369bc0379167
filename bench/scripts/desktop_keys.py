#!/usr/bin/python3
"""Key-to-window latency of a desktop entry under Xvfb, beside a plain Tk
entry.

`tavrine gui bench/desktop/typing.tvn` (an entry bound to the model and a
paragraph showing it), its interpreter driven by
bench/desktop/key_driver.tcl: each key, pressed and released in the
entry, is timed until the frame that answers it has been applied and
drawn. The peer, bench/desktop/plain_entry.tcl, times each key until its
own label shows the entry's text. Prints the median and 90th percentile
of each, in milliseconds.

    bench/scripts/desktop_keys.py [BUILD_DIR] [KEYS]
"""
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DESKTOP = os.path.join(HERE, "..", "desktop")
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build")
KEYS = int(sys.argv[2]) if len(sys.argv) > 2 else 200

sys.path.insert(0, HERE)
from desktop_labels import start_display  # noqa: E402


def summary(name, times):
    ms = sorted(t / 1000 for t in times)
    print(f"{name:>10}: median {statistics.median(ms):6.2f} ms, p90 {ms[int(len(ms) * 0.9)]:6.2f} ms ({len(ms)} keys)")


def main():
    server, display = start_display()
    env = dict(os.environ, DISPLAY=display)
    try:
        with tempfile.TemporaryDirectory() as work:
            out = os.path.join(work, "times")
            subprocess.run([os.path.join(BUILD, "bin", "tavrine"), "gui", os.path.join(DESKTOP, "typing.tvn")],
                           check=True, timeout=600,
                           env=dict(env, TAVRINE_WISH=os.path.join(DESKTOP, "key_wish"), DRIVER_OUT=out,
                                    DRIVER_KEYS=str(KEYS)))
            with open(out) as f:
                summary("tavrine", [int(x) for x in f.read().split()])
            plain = subprocess.run(["wish", os.path.join(DESKTOP, "plain_entry.tcl"), str(KEYS)], check=True,
                                   timeout=600, env=env, capture_output=True, text=True)
            summary("plain Tk", [int(x) for x in plain.stdout.split()])
    finally:
        server.kill()


if __name__ == "__main__":
    main()
