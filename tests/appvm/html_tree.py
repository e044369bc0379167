"""Parses HTML fragments with html5lib and compares each one's tree with
the tree the writer meant to produce.

Input (argv[1]): a JSON list of {"html": text, "tree": [nodes]}, where a
node is a text (a string) or [tag, [[name, value], ...] sorted, [nodes]].
Exit status 0 when every fragment parses to exactly its tree.
"""
import json
import sys

import html5lib


def nodes_of(element):
    out = []
    if element.text:
        out.append(element.text)
    for child in element:
        tag = child.tag.split("}", 1)[-1]
        attrs = sorted([k, v] for k, v in child.attrib.items())
        out.append([tag, attrs, nodes_of(child)])
        if child.tail:
            out.append(child.tail)
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    bad = 0
    for i, case in enumerate(cases):
        fragment = html5lib.parseFragment(case["html"], container="div", namespaceHTMLElements=False)
        got = nodes_of(fragment)
        if got != case["tree"]:
            bad += 1
            if bad <= 3:
                print("case", i, "html:", repr(case["html"]))
                print("  want:", json.dumps(case["tree"]))
                print("  got: ", json.dumps(got))
    print(len(cases) - bad, "passed,", bad, "failed")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
