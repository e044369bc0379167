#!/usr/bin/python3
"""The latency benchmark's peer: the same form and tile map written
directly with tkinter, each click changing its widgets in place.

    tk_peer.py form|tiles CLICKS OUT

Times each click until the change is drawn (as click_driver.tcl does for
the command's window) and writes the times in microseconds, one a line, to
OUT."""
import sys
import time
import tkinter

mode, clicks, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
root = tkinter.Tk()
root.minsize(320, 240)
times = []
state = {"t0": 0, "n": 0}


def now():
    return time.perf_counter_ns() // 1000


def drawn():
    root.update_idletasks()
    times.append(now() - state["t0"])


if mode == "form":
    outer = tkinter.Frame(root)
    outer.pack(anchor="nw", fill="x")
    count = tkinter.Label(outer, text="count 0", anchor="w", justify="left", wraplength=820)

    def inc():
        state["n"] += 1
        count.configure(text="count %d" % state["n"])
        drawn()

    button = tkinter.Button(outer, text="+", command=inc)
    button.pack(anchor="nw", fill="x")
    count.pack(anchor="nw", fill="x")
    for x in range(166):
        row = tkinter.Frame(outer)
        row.pack(anchor="nw", fill="x")
        tkinter.Label(row, text="field %d" % x, anchor="w", justify="left", wraplength=820).pack(anchor="nw", fill="x")
        entry = tkinter.Entry(row)
        entry.insert(0, str(x))
        entry.pack(anchor="nw", fill="x")

    def click():
        root.update()
        state["t0"] = now()
        button.invoke()
else:
    canvas = tkinter.Canvas(root, width=768, height=576, highlightthickness=0)
    canvas.pack(anchor="nw", fill="x")
    colours = ["#203040", "#e0c060"]
    cells = [i % 2 for i in range(64 * 48)]
    items = [canvas.create_rectangle(12 * (i % 64), 12 * (i // 64), 12 * (i % 64) + 12, 12 * (i // 64) + 12,
                                     fill=colours[cells[i]], outline="", width=1) for i in range(64 * 48)]

    def pointer(event):
        i = event.x // 12 + (event.y // 12) * 64
        cells[i] = 1 - cells[i]
        canvas.itemconfigure(items[i], fill=colours[cells[i]])
        drawn()

    canvas.bind("<Button-1>", pointer)

    def click():
        root.update()
        state["n"] += 1
        state["t0"] = now()
        cell = state["n"]
        canvas.event_generate("<Button-1>", x=12 * (cell % 64) + 1, y=12 * ((cell // 64) % 48) + 1)


def next_click():
    if len(times) >= clicks:
        with open(out, "w") as f:
            f.write("\n".join(str(t) for t in times) + "\n")
        root.destroy()
        return
    click()
    root.after(20, next_click)


root.update()
root.after(20, next_click)
root.mainloop()
