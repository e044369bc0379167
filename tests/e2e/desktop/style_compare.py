#!/usr/bin/python3
"""Shows one styled application in a window and in a browser and prints
the colour of both at fixed points.

Usage: style_compare.py TAVRINE APP WORKDIR X,Y...

The window: `TAVRINE gui APP` on the display of the environment (run it
under xvfb-run), its interpreter the typing test's (typing_wish), the
screen grabbed once the first frame is drawn. The browser: `TAVRINE render
APP` in headless Chromium, screenshot at 800 by 600. Prints one line per
point: "X,Y window #rrggbb browser #rrggbb".
"""
import os
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageGrab

tavrine, app, work = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
points = [tuple(int(v) for v in p.split(",")) for p in sys.argv[4:]]
here = os.path.dirname(os.path.abspath(__file__))


def hex_of(pixel):
    return "#%02x%02x%02x" % pixel[:3]


def window_shot():
    ready, go, out = (os.path.join(work, name) for name in ("ready", "go", "out"))
    env = dict(os.environ, TAVRINE_WISH=os.path.join(here, "typing_wish"), TYPING_READY=ready, TYPING_GO=go,
               TYPING_OUT=out)
    window = subprocess.Popen([tavrine, "gui", app], env=env)
    deadline = time.monotonic() + 30
    while not os.path.exists(ready):
        if window.poll() is not None or time.monotonic() > deadline:
            sys.exit("the window never became ready")
        time.sleep(0.01)
    time.sleep(0.3)
    shot = ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).convert("RGB")
    shot.crop((0, 0, 800, 600)).save(os.path.join(work, "window.png"))
    open(go, "w").close()
    window.wait(timeout=30)
    return shot


def browser_shot():
    page = os.path.join(work, "page.html")
    subprocess.run([tavrine, "render", app, "-o", page], check=True)
    png = os.path.join(work, "page.png")
    with tempfile.TemporaryDirectory() as profile:
        flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--hide-scrollbars", "--window-size=800,600", "--screenshot=" + png]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        subprocess.run(["chromium", *flags, "file://" + page], check=True, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return Image.open(png).convert("RGB")


window, browser = window_shot(), browser_shot()
for x, y in points:
    print(f"{x},{y} window {hex_of(window.getpixel((x, y)))} browser {hex_of(browser.getpixel((x, y)))}")
