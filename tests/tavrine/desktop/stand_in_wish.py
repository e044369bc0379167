#!/usr/bin/python3
"""A stand-in for the Tcl/Tk interpreter in the desktop front end's tests.

Started as the interpreter would be (its one argument the script file), it
records what it was given into the directory named by STAND_IN_RECORD and
follows the plan in the file named by STAND_IN_PLAN, one step a line:

    read                  read one frame line; record it decoded as frame-N.tcl
    event ID KIND VALUE   write an event line (VALUE "-" for the empty text)
    value ID BYTES        write a "value" event whose value is BYTES times "x"
    line TEXT             write TEXT and a line feed (\\t and \\r as escapes)
    noise BYTES           write BYTES of lines that are no events, without reading
    sleep SECONDS
    exit CODE             exit at once
    kill SIGNAL           end by the signal of that number
    close                 write the close line

After the last step it records every further frame until its input ends and
exits with status 0, as the real script does.
"""
import base64
import os
import stat
import sys
import time

record = os.environ["STAND_IN_RECORD"]
frames = 0


def note(name, text):
    with open(os.path.join(record, name), "w") as f:
        f.write(text)


def write(data):
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


def read_frame():
    global frames
    line = sys.stdin.buffer.readline()
    if not line:
        return False
    frames += 1
    with open(os.path.join(record, "frame-%d.tcl" % frames), "wb") as f:
        f.write(base64.b64decode(line.rstrip(b"\n"), validate=True))
    return True


def b64(text):
    return base64.b64encode(text.encode()).decode()


script = sys.argv[1]
info = os.stat(script)
note("pid", str(os.getpid()))
note("script-path", script)
note("script-mode", "%o" % stat.S_IMODE(info.st_mode))
with open(script, "rb") as f:
    note("script-size", str(len(f.read())))

with open(os.environ["STAND_IN_PLAN"]) as f:
    plan = [line.rstrip("\n") for line in f if line.strip()]

for step in plan:
    word, _, rest = step.partition(" ")
    if word == "read":
        read_frame()
    elif word == "event":
        handler, kind, value = rest.split(" ", 2)
        value = "" if value == "-" else value
        write(("TVN\t%s\t%s\t%s\n" % (b64(handler), kind, b64(value))).encode())
    elif word == "value":
        handler, size = rest.split(" ")
        write(("TVN\t%s\tvalue\t%s\n" % (b64(handler), b64("x" * int(size)))).encode())
    elif word == "line":
        write((rest.replace("\\t", "\t").replace("\\r", "\r") + "\n").encode())
    elif word == "noise":
        size = int(rest)
        chunk = b"noise " + b"." * 1017 + b"\n"
        while size > 0:
            write(chunk)
            size -= len(chunk)
    elif word == "sleep":
        time.sleep(float(rest))
    elif word == "exit":
        sys.exit(int(rest))
    elif word == "kill":
        os.kill(os.getpid(), int(rest))
    elif word == "close":
        write(b"TVN-CLOSE\n")

while read_frame():
    pass
note("ended", "input ended")
