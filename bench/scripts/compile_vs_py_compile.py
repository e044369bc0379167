#!/usr/bin/python3
"""`tavrine compile` of generated 10,000- and 50,000-line programs beside
`python3 -m py_compile` of Python twins of the same shape (the same
functions, lets as assignments, the same conditionals), run interleaved
round by round.

Each run is spawned directly and reaped with wait4: medians of wall time
and peak resident memory, lines per second, the ratio to py_compile's time
and the time per line at each size (equal per-line times mean linear
growth). Goals: at most 0.35x py_compile's time, at least 250,000 lines/s,
at most 25 MB peak at 50,000 lines.

usage: compile_vs_py_compile.py [ROUNDS] [TAVRINE]   (default 11 rounds, build/bin/tavrine)
"""
import os
import statistics
import sys
import tempfile
import time

PYTHON = '/usr/bin/python3'
SIZES = (10_000, 50_000)


def tavrine_program(lines):
    out = []
    n = 0
    while len(out) < lines - 2:
        out += [f'def f{n} [x: Int] -> Int',
                f'  let a (* x {n % 7 + 2})',
                f'  let b (+ a {n})',
                '  if (> b 10)',
                f'    - b (f{n - 1} 1)' if n else '    - b 1',
                '    + b 1',
                '']
        n += 1
    out.append(f'f{n - 1} 3')
    return '\n'.join(out) + '\n', len(out)


def python_program(lines):
    out = []
    n = 0
    while len(out) < lines - 2:
        out += [f'def f{n}(x):',
                f'    a = x * {n % 7 + 2}',
                f'    b = a + {n}',
                '    if b > 10:',
                f'        return b - f{n - 1}(1)' if n else '        return b - 1',
                '    return b + 1',
                '']
        n += 1
    out.append(f'f{n - 1}(3)')
    return '\n'.join(out) + '\n', len(out)


def run_once(argv):
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.perf_counter_ns()
        pid = os.posix_spawn(argv[0], argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter_ns() - start
    finally:
        os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f'{" ".join(argv)} failed with status {os.waitstatus_to_exitcode(status)}')
    return wall / 1e6, usage.ru_maxrss / 1024


def main():
    args = sys.argv[1:]
    rounds = int(args.pop(0)) if args and args[0].isdigit() else 11
    tavrine = os.path.abspath(args[0] if args else os.path.join('build', 'bin', 'tavrine'))
    if not os.path.exists(tavrine):
        sys.exit(f'{tavrine} is not built')
    with tempfile.TemporaryDirectory() as tmp:
        commands = {}
        lines = {}
        for size in SIZES:
            text, count = tavrine_program(size)
            # One folder per size: compile reads every module beside its
            # entry, so a shared folder would make each size read the others.
            folder = os.path.join(tmp, str(size))
            os.mkdir(folder)
            source = os.path.join(folder, f'gen{size}.tvn')
            with open(source, 'w') as f:
                f.write(text)
            twin_text, twin_count = python_program(size)
            twin = os.path.join(folder, f'gen{size}.py')
            with open(twin, 'w') as f:
                f.write(twin_text)
            lines[size] = (count, twin_count)
            commands[(size, 'tavrine compile')] = [tavrine, 'compile', source, '-o', os.path.join(folder, f'gen{size}.tvnc')]
            commands[(size, 'py_compile')] = [PYTHON, '-m', 'py_compile', twin]
        samples = {key: [] for key in commands}
        for argv in commands.values():  # warm the page cache
            run_once(argv)
        for _ in range(rounds):
            for key, argv in commands.items():
                samples[key].append(run_once(argv))
    print(f'{rounds} interleaved rounds; medians')
    per_line = {}
    for size in SIZES:
        ours = [statistics.median(c) for c in zip(*samples[(size, 'tavrine compile')])]
        theirs = [statistics.median(c) for c in zip(*samples[(size, 'py_compile')])]
        count, twin_count = lines[size]
        per_line[size] = ours[0] / count
        print(f'{count:6} lines  tavrine compile {ours[0]:7.1f} ms  {count / ours[0] * 1000:9.0f} lines/s'
              f'  peak {ours[1]:5.1f} MB  |  py_compile ({twin_count} lines) {theirs[0]:7.1f} ms'
              f'  peak {theirs[1]:5.1f} MB  |  ratio {ours[0] / theirs[0]:.2f}')
    small, large = SIZES
    print(f'time per line: {per_line[small] * 1000:.2f} us at {small}, {per_line[large] * 1000:.2f} us at {large}'
          f' (growth {per_line[large] / per_line[small]:.2f}x per line; 1.00 is linear)')


if __name__ == '__main__':
    main()
