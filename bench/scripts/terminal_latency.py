#!/usr/bin/python3
"""Key-to-screen latency of a terminal application in tmux, beside the same
application written with Python's curses.

Both draw an 80x24 screen in colour, every row its own colour, and each key
rewrites one row with the key's number. A tmux control client sends each key
as bytes and timestamps the pane output as tmux reads it from the
application: the latency of a key is the time from sending it to the arrival
of the row text it produced. Prints the median and 90th percentile of each
over KEYS keys, the bytes the application wrote per key, and the processor
time the application spent per key.

    bench/scripts/terminal_latency.py [BUILD_DIR] [KEYS]
"""
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build")
KEYS = int(sys.argv[2]) if len(sys.argv) > 2 else 200
WIDTH, HEIGHT = 80, 24
COLOURS = ["red", "green", "yellow", "blue", "magenta", "cyan", "white", "gray"]


def static_row(r):
    return ("row %02d " % r + "abcdefghij" * 8)[:WIDTH]


def tavrine_app():
    lines = [
        "app Latency",
        "  tui",
        "    model",
        "      :n 0",
        "    update step",
        "    view show",
        "",
        "def step [model event]",
        '  assoc model "n" (+ (get model "n") 1)',
        "",
        "# A row shows the latest key that landed on it (key k lands on row",
        "# (k - 1) mod %d), or its first text before any did." % HEIGHT,
        "def row [n r]",
        '  let colour (get ["red" "green" "yellow" "blue" "magenta" "cyan" "white" "gray"] (% r 8))',
        "  let k (- n (%% (+ (- (- n 1) r) %d) %d))" % (HEIGHT * 1000000, HEIGHT),
        "  if (>= k 1)",
        '    text 0 r (concat "key " (str k) " %s") colour' % ("=" * 60),
        '    text 0 r (concat "row " (if (< r 10) "0" "") (str r) " %s") colour' % static_row(0)[7:],
        "",
        "def show [model]",
        '  let n (get model "n")',
        "  terminal %d %d" % (WIDTH, HEIGHT),
    ]
    for r in range(HEIGHT):
        lines.append("    row n %d" % r)
    return "\n".join(lines) + "\n"


CURSES_APP = r'''
import curses, sys
W, H = %d, %d
def main(s):
    curses.raw()
    curses.curs_set(0)
    curses.start_color()
    for i in range(1, 9):
        curses.init_pair(i, [curses.COLOR_RED, curses.COLOR_GREEN, curses.COLOR_YELLOW, curses.COLOR_BLUE,
                             curses.COLOR_MAGENTA, curses.COLOR_CYAN, curses.COLOR_WHITE, curses.COLOR_WHITE][i - 1],
                         curses.COLOR_BLACK)
    def row(r):
        return ("row %%02d " %% r + "abcdefghij" * 8)[:W]
    for r in range(H):
        s.insstr(r, 0, row(r), curses.color_pair(r %% 8 + 1))
    s.refresh()
    n = 0
    while True:
        c = s.getch()
        if c == 3:
            return
        n += 1
        r = (n - 1) %% H
        s.insstr(r, 0, ("key %%d " %% n + "=" * 60).ljust(W)[:W], curses.color_pair(r %% 8 + 1))
        s.refresh()
curses.wrapper(main)
''' % (WIDTH, HEIGHT)


def decode_output(data):
    """tmux control mode writes bytes below 32 and the backslash as \\ooo."""
    out = bytearray()
    i = 0
    while i < len(data):
        if data[i] == "\\" and i + 3 < len(data) + 1 and data[i + 1:i + 4].isdigit():
            out.append(int(data[i + 1:i + 4], 8))
            i += 4
        else:
            out.extend(data[i].encode("utf-8"))
            i += 1
    return bytes(out)


class Control:
    def __init__(self, socket):
        self.p = subprocess.Popen(["tmux", "-S", socket, "-f", "/dev/null", "-C", "attach", "-t", "t"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.buffer = b""
        self.bytes = 0

    def send(self, command):
        self.p.stdin.write((command + "\n").encode())

    def _lines(self):
        """The pane output of the complete lines read so far."""
        out = b""
        while b"\n" in self.buffer:
            line, self.buffer = self.buffer.split(b"\n", 1)
            if line.startswith(b"%output "):
                payload = decode_output(line.split(b" ", 2)[2].decode("utf-8", "replace"))
                self.bytes += len(payload)
                out += payload
        return out

    def _read(self, timeout):
        ready, _, _ = select.select([self.p.stdout], [], [], max(timeout, 0))
        if not ready:
            return False
        data = os.read(self.p.stdout.fileno(), 65536)
        if not data:
            raise EOFError("the tmux control client ended")
        self.buffer += data
        return True

    def read_until(self, marker, limit=5.0):
        """Reads pane output until it holds `marker`."""
        deadline = time.monotonic() + limit
        seen = b""
        while True:
            seen += self._lines()
            if marker in seen:
                return
            if time.monotonic() > deadline:
                raise TimeoutError(marker)
            self._read(deadline - time.monotonic())

    def read_frame(self, quiet=0.003, limit=5.0):
        """Reads one burst of pane output: from its first byte until none
        has come for `quiet` seconds. The time its last byte arrived."""
        deadline = time.monotonic() + limit
        while not self._lines():
            if time.monotonic() > deadline:
                raise TimeoutError("no frame")
            self._read(deadline - time.monotonic())
        last = time.monotonic()
        while self._read(quiet):
            if self._lines():
                last = time.monotonic()
        return last

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self._read(end - time.monotonic())
            self._lines()

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def cpu_ns(pid):
    """The time the process has run on a processor, in nanoseconds."""
    with open("/proc/%s/schedstat" % pid) as f:
        return int(f.read().split()[0])


def measure(name, command, work):
    socket = os.path.join(work, name + ".sock")
    tmux = ["tmux", "-S", socket, "-f", "/dev/null"]
    subprocess.run(tmux + ["new-session", "-d", "-s", "t", "-x", str(WIDTH), "-y", str(HEIGHT), "-c", work,
                           "sleep 0.5; exec " + command], check=True)
    try:
        c = Control(socket)
        c.read_frame(quiet=0.2)  # the first screen
        pid = subprocess.run(tmux + ["display-message", "-p", "-t", "t", "#{pane_pid}"], capture_output=True,
                             text=True).stdout.strip()
        start_cpu = cpu_ns(pid)
        start_bytes = c.bytes
        latencies = []
        for n in range(1, KEYS + 1):
            sent = time.monotonic()
            c.send("send-keys -t t -H 61")
            arrived = c.read_frame()
            latencies.append((arrived - sent) * 1000)
        c.drain(0.2)
        per_key = (c.bytes - start_bytes) / KEYS
        cpu_per_key = (cpu_ns(pid) - start_cpu) / KEYS / 1000
        c.send("send-keys -t t -H 03")
        c.close()
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
    latencies.sort()
    return statistics.median(latencies), latencies[int(len(latencies) * 0.9)], per_key, cpu_per_key


def main():
    if not shutil.which("tmux"):
        sys.exit("terminal_latency.py: tmux is not installed (scripts/install-deps installs it)")
    tavrine = os.path.abspath(os.path.join(BUILD, "bin", "tavrine"))
    work = tempfile.mkdtemp()
    try:
        with open(os.path.join(work, "app.tvn"), "w") as f:
            f.write(tavrine_app())
        with open(os.path.join(work, "app.py"), "w") as f:
            f.write(CURSES_APP)
        results = {}
        # Interleaved rounds, so that a busy moment of the machine does not
        # favour one side.
        for round_ in range(3):
            for name, command in [("tavrine", tavrine + " run app.tvn"), ("curses", "/usr/bin/python3 app.py")]:
                results.setdefault(name, []).append(measure(name, command, work))
        print("%d keys per round, 3 rounds, an 80x24 screen in colour, one row rewritten per key" % KEYS)
        for name, rounds in results.items():
            for i, (median, p90, per_key, cpu) in enumerate(rounds):
                print("  %-8s round %d: median %.3f ms, p90 %.3f ms, %.1f bytes and %.0f us of CPU per key"
                      % (name, i + 1, median, p90, per_key, cpu))
        t = statistics.median(r[0] for r in results["tavrine"])
        p = statistics.median(r[0] for r in results["curses"])
        tb = statistics.median(r[2] for r in results["tavrine"])
        pb = statistics.median(r[2] for r in results["curses"])
        print("median of medians: tavrine %.3f ms, curses %.3f ms (curses / tavrine %.2f)" % (t, p, p / t))
        print("bytes per key: tavrine %.1f, curses %.1f" % (tb, pb))
        tc = statistics.median(r[3] for r in results["tavrine"])
        pc = statistics.median(r[3] for r in results["curses"])
        print("CPU per key: tavrine %.0f us, curses %.0f us" % (tc, pc))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
