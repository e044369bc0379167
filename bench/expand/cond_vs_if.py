#!/usr/bin/python3
"""`tavrine expand` and `tavrine compile` of a generated program of 1,000
`cond` invocations of five clauses each (four cases and an otherwise),
beside the same program written with `if`/`elif`/`else`. The difference is
what the procedural macro costs: building the transformer session, running
the transformer 1,000 times and walking its results. Expansion should add
at most 30% to the compile time of the `if` program.

Each round runs every command once, interleaved, so a loaded machine slows
all of them alike; medians over the rounds are printed, of wall time and of
the CPU time (user + system) the command used, which a shared machine
disturbs less.

usage: cond_vs_if.py [ROUNDS] [TAVRINE]   (default 15 build/bin/tavrine)
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

FUNCTIONS = 1000


def program(with_cond):
    lines = ['use syntax "std/control"', '  cond', '']
    if not with_cond:
        lines = []
    for i in range(FUNCTIONS):
        lines.append(f'def classify-{i} [n: Int] -> Int')
        tests = [f'(< n {i})', f'(< n {i + 10})', f'(= n {i + 20})', f'(> n {i + 30})']
        if with_cond:
            lines.append('  cond')
            for k, test in enumerate(tests):
                lines += [f'    case {test}', f'      {k + 1}']
            lines += ['    otherwise', '      0']
        else:
            for k, test in enumerate(tests):
                lines += [f'  {"if" if k == 0 else "elif"} {test}', f'    {k + 1}']
            lines += ['  else', '    0']
        lines.append('')
    lines.append(f'classify-{FUNCTIONS - 1} 5')
    return '\n'.join(lines) + '\n'


def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def measure(cmd, cwd):
    start, used = time.perf_counter(), cpu()
    subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) * 1000, (cpu() - used) * 1000


def main():
    args = sys.argv[1:]
    rounds = int(args.pop(0)) if args and args[0].isdigit() else 15
    tavrine = os.path.abspath(args[0] if args else os.path.join('build', 'bin', 'tavrine'))
    if not os.path.exists(tavrine):
        sys.exit(f'{tavrine} is not built')
    with tempfile.TemporaryDirectory() as tmp:
        for name, with_cond in (('cond.tvn', True), ('if.tvn', False)):
            with open(os.path.join(tmp, name), 'w') as f:
                f.write(program(with_cond))
        commands = {
            'expand cond': [tavrine, 'expand', 'cond.tvn'],
            'expand if': [tavrine, 'expand', 'if.tvn'],
            'compile cond': [tavrine, 'compile', 'cond.tvn', '-o', 'cond.tvnc'],
            'compile if': [tavrine, 'compile', 'if.tvn', '-o', 'if.tvnc'],
        }
        walls = {name: [] for name in commands}
        cpus = {name: [] for name in commands}
        for _ in range(rounds):
            for name, cmd in commands.items():
                w, c = measure(cmd, tmp)
                walls[name].append(w)
                cpus[name].append(c)
    wall = {name: statistics.median(values) for name, values in walls.items()}
    used = {name: statistics.median(values) for name, values in cpus.items()}
    print(f'{FUNCTIONS} cond invocations of five clauses, {rounds} rounds, medians:')
    print(f'  {"":14} {"wall":>8}    {"cpu":>8}')
    for name in commands:
        print(f'  {name:14} {wall[name]:8.1f} ms {used[name]:8.1f} ms')
    for label, m in (('wall', wall), ('cpu', used)):
        added = (m['compile cond'] - m['compile if']) / m['compile if'] * 100
        print(f'  expansion adds {added:.1f}% to compile {label} time (target: at most 30%)')


if __name__ == '__main__':
    main()
