#!/usr/bin/python3
"""The benchmark program of the self-hosted compiler: about 1,000 lines of
plain functions (lets, conditional chains, calls, arithmetic), and its Lua
twin of the same shape.

usage: program.py OUT.tvn OUT.lua [BROKEN.tvn]
       program.py --lines N OUT.tvn
BROKEN.tvn is the same program with one call the native compiler refuses
for its types and the self-hosted compiler compiles (its fallback road).
--lines writes about N lines of long functions (1,900 statement lines and a
conditional chain of 40 arms each), the program of the Lines benchmarks
in fallback_bench.cpp.
"""
import sys

COUNT = 71  # 14 lines each


def tavrine(broken):
    out = []
    for i in range(1, COUNT + 1):
        out += [f"def g{i} [n: Int] -> Int",
                f"  % (+ n {i}) 7",
                "",
                f"def f{i} [x: Int y: Int] -> Int",
                f"  let a (+ x {i})",
                "  let b (* a y)",
                "  let c (- b 3)",
                "  if (< a b)",
                f"    + a (g{i} c)",
                "  elif (= a b)",
                "    - b c",
                "  else",
                "    * c 2",
                ""]
    if broken:
        out += ["def label [x]", "  concat \"n\" x", "", "label (f1 1 2)"]
    else:
        out += ["f1 1 2"]
    return "\n".join(out) + "\n"


def lua():
    out = []
    for i in range(1, COUNT + 1):
        out += [f"local function g{i}(n)",
                f"  return (n + {i}) % 7",
                "end",
                f"local function f{i}(x, y)",
                f"  local a = x + {i}",
                "  local b = a * y",
                "  local c = b - 3",
                "  if a < b then",
                f"    return a + g{i}(c)",
                "  elseif a == b then",
                "    return b - c",
                "  else",
                "    return c * 2 end",
                "end"]
    out += ["return f1(1, 2)"]
    return "\n".join(out) + "\n"


def long_functions(lines):
    out = ["def g [n: Int] -> Int", "  % (+ n 3) 7", ""]
    function = 1 + 1900 + 2 + 39 * 2 + 2 + 1
    written, index = 3, 0
    while index == 0 or written + function <= lines:
        index += 1
        out.append(f"def f{index} [x: Int] -> Int")
        out += [f"  g (+ x {i})" for i in range(1900)]
        out += ["  if (= x 0)", "    0"]
        for i in range(1, 40):
            out += [f"  elif (= x {i})", f"    g {i}"]
        out += ["  else", "    g x", ""]
        written += function
    out.append("f1 3")
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    if sys.argv[1] == "--lines":
        with open(sys.argv[3], "w") as f:
            f.write(long_functions(int(sys.argv[2])))
        sys.exit(0)
    with open(sys.argv[1], "w") as f:
        f.write(tavrine(False))
    with open(sys.argv[2], "w") as f:
        f.write(lua())
    if len(sys.argv) > 3:
        with open(sys.argv[3], "w") as f:
            f.write(tavrine(True))
