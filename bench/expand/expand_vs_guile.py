#!/usr/bin/python3
"""`tavrine expand` of a program of 10,000 macro invocations (half of a rule
macro with a repetition, half of a template) beside Guile expanding the same
macros written with its hygienic `syntax-rules`; and `tavrine compile` of a
10,000-line program importing "std/infix.tvn" beside its prefix twin.

Each round runs every command once, interleaved, so a loaded machine slows
all of them alike; medians over the rounds are printed. Both expanders are
also run on the program's hand-expanded twin: the difference is the cost of
the macros alone, start-up, reading and printing cancelling out.

Guile is Debian's guile-3.0 (apt-get install guile-3.0); it is not among the
packages scripts/install-deps installs, as no test needs it.

usage: expand_vs_guile.py [ROUNDS] [TAVRINE]   (default 15 build/bin/tavrine)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Reads every top-level form, expands it (definitions of syntax take effect
# for the forms after them) and writes the expansion back as source.
GUILE_EXPAND = '''(use-modules (language tree-il))
(define port (open-input-file (cadr (command-line))))
(let loop ((form (read port)))
  (unless (eof-object? form)
    (write (tree-il->scheme (macroexpand form 'c '(compile load eval))))
    (newline)
    (loop (read port))))
'''


def wall(cmd, cwd=None):
    start = time.perf_counter()
    subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) * 1000


def main():
    args = sys.argv[1:]
    rounds = int(args.pop(0)) if args and args[0].isdigit() else 15
    tavrine = os.path.abspath(args[0] if args else os.path.join('build', 'bin', 'tavrine'))
    guile = shutil.which('guile-3.0') or shutil.which('guile')
    if not os.path.exists(tavrine):
        sys.exit(f'{tavrine} is not built')
    if not guile:
        sys.exit('guile is not installed (apt-get install guile-3.0)')
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(HERE, 'generate.py'), tmp], check=True)
        expander = os.path.join(tmp, 'expand.scm')
        with open(expander, 'w') as f:
            f.write(GUILE_EXPAND)
        # Guile's own expansion of the program is its twin without macros.
        twin_scm = os.path.join(tmp, 'expanded.scm')
        with open(twin_scm, 'w') as f:
            f.write(subprocess.run([guile, '--no-auto-compile', expander, os.path.join(tmp, 'macros', 'macros.scm')],
                                   capture_output=True, text=True, check=True).stdout.split('\n', 3)[3])
        commands = {
            'tavrine expand': [tavrine, 'expand', os.path.join(tmp, 'macros', 'macros.tvn')],
            'tavrine expand, twin': [tavrine, 'expand', os.path.join(tmp, 'expanded', 'expanded.tvn')],
            'guile syntax-rules': [guile, '--no-auto-compile', expander, os.path.join(tmp, 'macros', 'macros.scm')],
            'guile, twin': [guile, '--no-auto-compile', expander, twin_scm],
            'compile infix': [tavrine, 'compile', os.path.join(tmp, 'infix', 'infix.tvn'), '-o',
                              os.path.join(tmp, 'infix.tvnc')],
            'compile prefix': [tavrine, 'compile', os.path.join(tmp, 'prefix', 'prefix.tvn'), '-o',
                               os.path.join(tmp, 'prefix.tvnc')],
        }
        times = {name: [] for name in commands}
        for name, cmd in commands.items():
            wall(cmd)  # warm the page cache
        for _ in range(rounds):
            for name, cmd in commands.items():
                times[name].append(wall(cmd))
        median = {name: statistics.median(t) for name, t in times.items()}
        for name in commands:
            print(f'{name:24} {median[name]:8.1f} ms')
        ours = median['tavrine expand'] - median['tavrine expand, twin']
        theirs = median['guile syntax-rules'] - median['guile, twin']
        print(f'expansion alone: tavrine {ours:.1f} ms, guile {theirs:.1f} ms')
        print(f'tavrine / guile, whole command: {median["tavrine expand"] / median["guile syntax-rules"]:.2f}')
        print(f'infix / prefix compile: {median["compile infix"] / median["compile prefix"]:.3f}')
        print(f'(medians of {rounds} interleaved rounds)')


if __name__ == '__main__':
    main()
