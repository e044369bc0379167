#!/usr/bin/python3
"""The programs of the expansion benchmarks, written into a directory:

  macros.tvn, macros.scm   10,000 invocations, half of a rule macro with a
                           repetition, half of a template, and the same
                           macros as Guile `syntax-rules` over the same calls
  expanded.tvn             what macros.tvn expands to, written by hand: the
                           prefix twin, for the cost of reading and printing
  infix.tvn, prefix.tvn    a 10,000-line program importing "std/infix.tvn"
                           and its prefix twin

usage: generate.py DIRECTORY [INVOCATIONS]
"""
import os
import sys


def macro_programs(invocations):
    tvn = ['macro twice [x]', '  syntax', '    add x x', '',
           'macro listed', '  rules', '    rule [first rest ...]', '      syntax',
           '        vector (unsyntax first) (splice-syntax rest)', '',
           'def add [a b]', '  + a b', '']
    scm = ['(define-syntax twice (syntax-rules () ((_ x) (add x x))))',
           '(define-syntax listed (syntax-rules () ((_ first rest ...) (vector first rest ...))))',
           '(define (add a b) (+ a b))']
    twin = ['def add [a b]', '  + a b', '']
    for i in range(invocations // 2):
        tvn.append(f'const a{i} (twice {i})')
        tvn.append(f'const b{i} (listed {i} 1 2 3)')
        scm.append(f'(define a{i} (twice {i}))')
        scm.append(f'(define b{i} (listed {i} 1 2 3))')
        twin.append(f'const a{i} (add {i} {i})')
        twin.append(f'const b{i} (vector {i} 1 2 3)')
    return '\n'.join(tvn) + '\n', '\n'.join(scm) + '\n', '\n'.join(twin) + '\n'


def arithmetic_programs(lines):
    # Seven lines per function; the same expressions in both spellings.
    infix, prefix = ['use "std/infix"', ''], ['']
    functions = lines // 7
    for i in range(functions):
        infix += [f'def f{i} [a b]', f'  let c a * b + {i}', '  let d c - a / 2',
                  '  if d > 10 and c != 0', '    d % 7', '  else', '    c + 1']
        prefix += [f'def f{i} [a b]', f'  let c (+ (* a b) {i})', '  let d (- c (/ a 2))',
                   '  if (and (> d 10) (!= c 0))', '    % d 7', '  else', '    + c 1']
    calls = ' '.join(f'(f{i} 3 4)' for i in range(0, functions, max(1, functions // 10)))
    infix.append(f'vector {calls}')
    prefix.append(f'vector {calls}')
    return '\n'.join(infix) + '\n', '\n'.join(prefix) + '\n'


def main():
    directory = sys.argv[1]
    invocations = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    os.makedirs(directory, exist_ok=True)
    tvn, scm, twin = macro_programs(invocations)
    infix, prefix = arithmetic_programs(10000)
    for name, text in (('macros.tvn', tvn), ('macros.scm', scm), ('expanded.tvn', twin),
                       ('infix.tvn', infix), ('prefix.tvn', prefix)):
        # Each program alone in its directory: the command reads every file there.
        os.makedirs(os.path.join(directory, name[:-4]), exist_ok=True)
        with open(os.path.join(directory, name[:-4], name), 'w') as f:
            f.write(text)


if __name__ == '__main__':
    main()
