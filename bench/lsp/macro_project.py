#!/usr/bin/python3
"""Writes two projects of the same shape for the language-server benchmark:
Tavrine modules that use records, variants and `std/control`'s `cond`, and
the same program in TypeScript. Each module has a record, a variant with a
`match`, and small functions that build a record, read its fields, build a
case of the variant, call their neighbour (the first one calls the module
before it) and pick their result through a `cond` of three clauses (a
`switch` of the same clauses in TypeScript).

    bench/lsp/macro_project.py DIRECTORY [MODULES] [FUNCTIONS]
"""
import os
import sys


def tavrine_module(i, functions):
    lines = [f"# Generated module {i}.", 'use syntax "std/control"', "  cond"]
    if i > 0:
        lines.append(f'use "m{i - 1:02}"')
    lines += [
        "",
        f"record Point{i}",
        "  x: Int",
        "  y: Int",
        "  label: String",
        "",
        f"variant Shape{i}",
        f"  Dot{i} at: Point{i}",
        f"  Box{i} width: Int",
        "",
        f"def make{i} [x: Int y: Int] -> Point{i}",
        f"  Point{i}",
        "    :x x",
        "    :y y",
        '    :label "p"',
        "",
        f"def area{i} [shape: Shape{i}] -> Int",
        "  match shape",
        f"    Dot{i} at",
        "      + at.x at.y",
        f"    Box{i} width",
        "      * width width",
        "",
    ]
    for j in range(functions):
        if j > 0:
            inner = f"(f{i:02}_{j - 1:02} b a)"
        elif i > 0:
            inner = f"(m{i - 1:02}.f{i - 1:02}_00 a b)"
        else:
            inner = "a"
        lines += [
            f"def f{i:02}_{j:02} [a: Int b: Int] -> Int",
            f"  let p (make{i} a b)",
            f"  let q (+ p.x {inner})",
            "  let r (* q 2)",
            f"  let s (- r (area{i} (Box{i} p.y)))",
            "  let t (+ s a)",
            "  cond",
            "    case (> r 100)",
            "      - t 1",
            "    case (< r 0)",
            "      + t 1",
            "    otherwise",
            "      + r 1",
            "",
        ]
    return "\n".join(lines) + "\n"


def tavrine_main(modules):
    last = modules - 1
    return (
        'use "std/cli.tvn"\n'
        f'use "m{last:02}"\n\n'
        "app tool\n  cli\n    main main\n\n"
        "def main [args: Vector[String]]\n"
        f'  cli.response (str (m{last:02}.f{last:02}_00 1 2)) "" 0\n'
    )


def typescript_module(i, functions):
    lines = [f"// Generated module {i}."]
    if i > 0:
        lines.append(f'import * as m{i - 1:02} from "./m{i - 1:02}";')
    lines += [
        "",
        f"export interface Point{i} {{",
        "  x: number;",
        "  y: number;",
        "  label: string;",
        "}",
        "",
        f"export type Shape{i} =",
        f'  | {{ kind: "dot"; at: Point{i} }}',
        '  | { kind: "box"; width: number };',
        "",
        f"export function make{i}(x: number, y: number): Point{i} {{",
        "  return {",
        "    x: x,",
        "    y: y,",
        '    label: "p",',
        "  };",
        "}",
        "",
        f"export function area{i}(shape: Shape{i}): number {{",
        "  switch (shape.kind) {",
        '    case "dot":',
        "      return shape.at.x + shape.at.y;",
        '    case "box":',
        "      return shape.width * shape.width;",
        "  }",
        "}",
        "",
    ]
    for j in range(functions):
        if j > 0:
            inner = f"f{i:02}_{j - 1:02}(b, a)"
        elif i > 0:
            inner = f"m{i - 1:02}.f{i - 1:02}_00(a, b)"
        else:
            inner = "a"
        lines += [
            f"export function f{i:02}_{j:02}(a: number, b: number): number {{",
            f"  const p = make{i}(a, b);",
            f"  const q = p.x + {inner};",
            "  const r = q * 2;",
            f'  const s = r - area{i}({{ kind: "box", width: p.y }});',
            "  const t = s + a;",
            "  switch (true) {",
            "    case r > 100:",
            "      return t - 1;",
            "    case r < 0:",
            "      return t + 1;",
            "    default:",
            "      return r + 1;",
            "  }",
            "}",
            "",
        ]
    return "\n".join(lines)


def typescript_main(modules):
    last = modules - 1
    return (
        f'import * as m{last:02} from "./m{last:02}";\n\n'
        "export function main(args: string[]): string {\n"
        f"  return String(m{last:02}.f{last:02}_00(1, 2)) + args.join(\",\");\n"
        "}\n"
    )


TSCONFIG = """{
  "compilerOptions": {
    "target": "es2020",
    "module": "commonjs",
    "strict": true,
    "noEmit": true
  },
  "include": ["*.ts"]
}
"""


def write(root, modules, functions):
    tvn = os.path.join(root, "tavrine")
    ts = os.path.join(root, "typescript")
    os.makedirs(tvn, exist_ok=True)
    os.makedirs(ts, exist_ok=True)
    for i in range(modules):
        with open(os.path.join(tvn, f"m{i:02}.tvn"), "w") as f:
            f.write(tavrine_module(i, functions))
        with open(os.path.join(ts, f"m{i:02}.ts"), "w") as f:
            f.write(typescript_module(i, functions))
    with open(os.path.join(tvn, "main.tvn"), "w") as f:
        f.write(tavrine_main(modules))
    with open(os.path.join(ts, "main.ts"), "w") as f:
        f.write(typescript_main(modules))
    with open(os.path.join(ts, "tsconfig.json"), "w") as f:
        f.write(TSCONFIG)
    return tvn, ts


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3, 4):
        sys.exit(__doc__)
    write(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 50, int(sys.argv[3]) if len(sys.argv) > 3 else 30)
