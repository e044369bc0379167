#!/usr/bin/python3
"""The package layering, checked against the tree.

Each package is declared once, by a `tavrine_package(NAME [DIR d] DEPENDS ...)`
call under src/. From those calls this script checks that:

- every `#include "a/b.h"` of a package's sources names a header of the
  package itself or of a package it depends on (directly or through others):
  an include pointing up, or sideways to a package not depended on, fails;
- the top-level list of packages (TAVRINE_PACKAGES) names each package's
  directory after the directories of everything it depends on;
- the layout list of docs/development.md names every package, lowest first,
  so that a package is named after everything it depends on.

Run from anywhere: `check_layers.py [ROOT]`; the status is 1 with one line per
fault.
"""

import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
SRC = os.path.join(ROOT, "src")
# A package's declaration never spans more than this many lines; bounds the
# scan of a malformed file.
MAX_CALL_CHARS = 4000


def package_calls():
    """Yields (name, dir, depends, excludes) for every package declared under src/."""
    for here, _, files in os.walk(SRC):
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(here, "CMakeLists.txt"), encoding="utf-8") as f:
            text = f.read()
        for match in re.finditer(r"tavrine_package\(", text):
            body = text[match.end():match.end() + MAX_CALL_CHARS]
            body = body[:body.index(")")]
            words = re.sub(r"#[^\n]*", " ", body).split()
            name, fields, key = words[0], {}, None
            for word in words[1:]:
                if word.isupper() and word.replace("_", "").isalpha():
                    key = word
                    fields.setdefault(key, [])
                elif key:
                    fields[key].append(word)
            directory = fields.get("DIR", [name])[0]
            yield name, directory, fields.get("DEPENDS", []), fields.get("EXCLUDE", [])


def main():
    packages = {name: (directory, depends) for name, directory, depends, _ in package_calls()}
    faults = []

    def closure(name, seen=None):
        seen = set() if seen is None else seen
        for dep in packages.get(name, ("", []))[1]:
            if dep not in seen:
                seen.add(dep)
                closure(dep, seen)
        return seen

    # A file belongs to the package whose directory is the longest prefix of its path.
    by_dir = sorted(((d, n) for n, (d, _) in packages.items()), key=lambda row: -len(row[0]))

    def owner(relative):
        for directory, name in by_dir:
            if relative == directory or relative.startswith(directory + "/"):
                return name
        return None

    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    for here, _, files in os.walk(SRC):
        for file in files:
            if not file.endswith((".cpp", ".h", ".def", ".inc")):
                continue
            path = os.path.join(here, file)
            relative = os.path.relpath(path, SRC).replace(os.sep, "/")
            mine = owner(relative)
            if mine is None:
                continue
            allowed = closure(mine) | {mine}
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for header in include.findall(text):
                if not os.path.exists(os.path.join(SRC, header)):
                    continue  # generated, or relative to the including file
                theirs = owner(header)
                if theirs is not None and theirs not in allowed:
                    faults.append(f"src/{relative}: includes {header} of package {theirs}, "
                                  f"which {mine} does not depend on")

    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        top = f.read()
    listed = re.search(r"set\(TAVRINE_PACKAGES([^)]*)\)", top).group(1).split()
    position = {d: i for i, d in enumerate(listed)}

    def top_dir(name):
        return packages[name][0].split("/")[0]

    for name, (directory, depends) in packages.items():
        if top_dir(name) not in position:
            faults.append(f"CMakeLists.txt: TAVRINE_PACKAGES does not name {top_dir(name)} (package {name})")
            continue
        for dep in depends:
            if dep in packages and top_dir(dep) in position and position[top_dir(dep)] > position[top_dir(name)]:
                faults.append(f"CMakeLists.txt: TAVRINE_PACKAGES names {top_dir(name)} before {top_dir(dep)}, "
                              f"which {name} depends on")

    with open(os.path.join(ROOT, "docs", "development.md"), encoding="utf-8") as f:
        docs = f.read()
    layout = docs[docs.index("## Layout"):]
    layout = layout[:layout.index("- `tests/")]
    named = {}
    for i, word in enumerate(re.findall(r"`([a-z0-9_/]+)`", layout)):
        named.setdefault(word, i)

    def doc_position(name):
        for spelling in (name, packages[name][0]):
            if spelling in named:
                return named[spelling]
        return None

    for name, (_, depends) in packages.items():
        mine = doc_position(name)
        if mine is None:
            faults.append(f"docs/development.md: the layout list does not name package {name}")
            continue
        for dep in depends:
            theirs = doc_position(dep) if dep in packages else None
            if theirs is not None and theirs > mine:
                faults.append(f"docs/development.md: the layout list names {name} before {dep}, which it depends on")

    for fault in faults:
        print(fault)
    print(f"{len(packages)} packages checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
