"""Reads compiled stylesheets and declaration texts from a JSON file and
checks each with tinycss2, an independent CSS parser: every text must parse
into exactly the rules and declarations it was compiled from, each selector
confined by the scope, and no token may be left open.

Case shapes:
  {"sheet": CSS, "scope": SCOPE, "items": [ITEM...]}
      ITEM: {"selector": TEXT, "names": [NAME...]} or
            {"media": TEXT, "rules": [ITEM...]} (style rules only)
  {"declarations": CSS, "names": [NAME...]}
  {"unchecked": CSS, "rules": N}: text built without the checks; it must
      NOT parse into N rules (the fault the checks prevent).
Prints each failure and exits 1 when there is any."""

import json
import sys

import tinycss2
from tinycss2 import ast

failures = []


def fail(case, message):
    failures.append(f"{message}\n  in: {json.dumps(case)[:400]}")


def parse_errors(nodes):
    """Every ParseError among the nodes, inside blocks and functions too."""
    found = []
    stack = list(nodes)
    while stack:
        n = stack.pop()
        if isinstance(n, ast.ParseError):
            found.append(n.message)
        elif isinstance(n, ast.Comment):
            found.append("comment")
        elif isinstance(n, ast.FunctionBlock):
            stack.extend(n.arguments)
        elif isinstance(n, (ast.ParenthesesBlock, ast.SquareBracketsBlock, ast.CurlyBracketsBlock)):
            stack.extend(n.content)
    return found


def is_scope_block(node, scope):
    if not (isinstance(node, ast.FunctionBlock) and node.lower_name == "where"):
        return False
    args = [a for a in node.arguments if not isinstance(a, ast.WhitespaceToken)]
    if len(args) != 1 or not isinstance(args[0], ast.SquareBracketsBlock):
        return False
    inner = [t for t in args[0].content if not isinstance(t, ast.WhitespaceToken)]
    return (len(inner) == 3
            and isinstance(inner[0], ast.IdentToken) and inner[0].value == "data-tavrine-scope"
            and isinstance(inner[1], ast.LiteralToken) and inner[1].value == "="
            and isinstance(inner[2], ast.StringToken) and inner[2].value == scope)


def check_rule(case, rule, item, scope):
    if not isinstance(rule, ast.QualifiedRule):
        fail(case, f"expected a style rule for {item['selector']!r}, got {rule.type}")
        return
    errors = parse_errors(rule.prelude)
    if errors:
        fail(case, f"selector {item['selector']!r} holds {errors}")
    top = rule.prelude
    scopes = [i for i, n in enumerate(top) if is_scope_block(n, scope)]
    commas = [i for i, n in enumerate(top) if isinstance(n, ast.LiteralToken) and n.value == ","]
    if item["selector"].strip() == ":scope":
        if len(scopes) != 1 or commas:
            fail(case, f":scope gave {tinycss2.serialize(top)!r}")
    else:
        # The compound form, a comma, then the scope and a descendant.
        if len(scopes) != 2 or len(commas) != 1 or not (scopes[0] < commas[0] < scopes[1]):
            fail(case, f"selector {item['selector']!r} is not scoped twice: {tinycss2.serialize(top)!r}")
        elif (scopes[1] != commas[0] + 2 or not isinstance(top[scopes[1] - 1], ast.LiteralToken)
              or top[scopes[1] - 1].value != ":" or not isinstance(top[scopes[1] + 1], ast.WhitespaceToken)):
            fail(case, f"descendant form of {item['selector']!r} is {tinycss2.serialize(top)!r}")
    check_declarations(case, rule.content, item["names"])


def check_declarations(case, content, names):
    decls = tinycss2.parse_declaration_list(content, skip_whitespace=True, skip_comments=False)
    got = []
    for d in decls:
        if not isinstance(d, ast.Declaration):
            fail(case, f"declaration list holds {d.type}: {tinycss2.serialize([d])!r}")
            return
        errors = parse_errors(d.value)
        if errors:
            fail(case, f"value of {d.name} holds {errors}")
        got.append(d.name)
    if got != names:
        fail(case, f"declarations {got} instead of {names}")


def check_items(case, nodes, items, scope, inside_media):
    if len(nodes) != len(items):
        fail(case, f"{len(nodes)} rules instead of {len(items)}: {[n.type for n in nodes]}")
        return
    for node, item in zip(nodes, items):
        if "media" in item:
            if inside_media or not isinstance(node, ast.AtRule) or node.lower_at_keyword != "media":
                fail(case, f"expected a media rule, got {node.type}")
                continue
            errors = parse_errors(node.prelude)
            if errors:
                fail(case, f"condition {item['media']!r} holds {errors}")
            if node.content is None:
                fail(case, "media rule without a block")
                continue
            inner = tinycss2.parse_rule_list(node.content, skip_whitespace=True, skip_comments=False)
            check_items(case, inner, item["rules"], scope, True)
        else:
            check_rule(case, node, item, scope)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    for case in cases:
        if "sheet" in case:
            nodes = tinycss2.parse_stylesheet(case["sheet"], skip_whitespace=True, skip_comments=False)
            check_items(case, nodes, case["items"], case["scope"], False)
        elif "declarations" in case:
            content = tinycss2.parse_component_value_list(case["declarations"])
            check_declarations(case, content, case["names"])
        else:
            nodes = tinycss2.parse_stylesheet(case["unchecked"], skip_whitespace=True, skip_comments=False)
            rules = [n for n in nodes if isinstance(n, ast.QualifiedRule)]
            if len(rules) == case["rules"] and not parse_errors(nodes):
                fail(case, "the unchecked text parses cleanly; it shows no fault")
    for message in failures[:20]:
        print(message)
    print(f"{len(cases)} cases, {len(failures)} failures")
    sys.exit(1 if failures else 0)


main()
