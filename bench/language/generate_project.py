#!/usr/bin/python3
"""Writes two projects of the same shape: 20 Tavrine modules and an entry
(about 10,000 lines), and the same program in TypeScript. Each module has a
record, a variant and 48 small functions that call their neighbour and, for
the first one, the module before it.

Used by bench/language/lsp_vs_tsserver.py and bench/check/check_speed.py.
"""
import os
import sys

MODULES = 20
FUNCTIONS = 48


def tavrine_types(i):
    """The lines every generated Tavrine module starts its body with: a
    record, a variant, a constructor and a `match` over the variant."""
    return [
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


def tavrine_module(i):
    lines = [f"# Generated module {i}."]
    if i > 0:
        lines.append(f'use "m{i - 1:02}"')
    lines += tavrine_types(i)
    for j in range(FUNCTIONS):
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
            "  let s (- r p.y)",
            "  let t (+ s a)",
            "  if (> r 100)",
            "    - t 1",
            "    + r 1",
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


def typescript_types(i):
    """The TypeScript twin of `tavrine_types`."""
    return [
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


def typescript_module(i):
    lines = [f"// Generated module {i}."]
    if i > 0:
        lines.append(f'import * as m{i - 1:02} from "./m{i - 1:02}";')
    lines += typescript_types(i)
    for j in range(FUNCTIONS):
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
            "  const s = r - p.y;",
            "  const t = s + a;",
            "  if (r > 100) return t - 1;",
            "  return r + 1;",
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


def write_projects(root, modules, tavrine_module_text, typescript_module_text):
    """Writes `modules` modules of each language, their entries and the
    TypeScript project file under ROOT/tavrine and ROOT/typescript."""
    tvn = os.path.join(root, "tavrine")
    ts = os.path.join(root, "typescript")
    os.makedirs(tvn, exist_ok=True)
    os.makedirs(ts, exist_ok=True)
    for i in range(modules):
        with open(os.path.join(tvn, f"m{i:02}.tvn"), "w") as f:
            f.write(tavrine_module_text(i))
        with open(os.path.join(ts, f"m{i:02}.ts"), "w") as f:
            f.write(typescript_module_text(i))
    with open(os.path.join(tvn, "main.tvn"), "w") as f:
        f.write(tavrine_main(modules))
    with open(os.path.join(ts, "main.ts"), "w") as f:
        f.write(typescript_main(modules))
    with open(os.path.join(ts, "tsconfig.json"), "w") as f:
        f.write(TSCONFIG)
    return tvn, ts


def write(root):
    return write_projects(root, MODULES, tavrine_module, typescript_module)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: generate_project.py DIRECTORY")
    write(sys.argv[1])
