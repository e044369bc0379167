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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "language"))
import generate_project  # noqa: E402


def tavrine_module(i, functions):
    lines = [f"# Generated module {i}.", 'use syntax "std/control"', "  cond"]
    if i > 0:
        lines.append(f'use "m{i - 1:02}"')
    lines += generate_project.tavrine_types(i)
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


def typescript_module(i, functions):
    lines = [f"// Generated module {i}."]
    if i > 0:
        lines.append(f'import * as m{i - 1:02} from "./m{i - 1:02}";')
    lines += generate_project.typescript_types(i)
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


def write(root, modules, functions):
    return generate_project.write_projects(
        root,
        modules,
        lambda i: tavrine_module(i, functions),
        lambda i: typescript_module(i, functions),
    )


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3, 4):
        sys.exit(__doc__)
    write(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 50, int(sys.argv[3]) if len(sys.argv) > 3 else 30)
