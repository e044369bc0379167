#!/usr/bin/python3
"""Start-up of a command-line hello beside `lua5.4 hello.lua`: `tavrine exec`
of the compiled application and `tavrine run` of its source, interleaved
round by round so that the machine's load falls on all alike.

Each run is spawned directly (no shell) and reaped with wait4 (see
startup.py): medians of wall time, CPU time and page faults, and each
command's ratio to Lua's wall time, beside the goals (exec at most 1.5x,
run at most 2.0x).

usage: app_startup.py [ROUNDS] [TAVRINE]   (default 101 rounds, build/bin/tavrine)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup import run_once  # noqa: E402

HELLO = ('use "std/cli.tvn"\n\napp hello\n  cli\n    main main\n\n'
         'def main [args: Vector[String]]\n  cli.response "Hello, Tavrine!\\n" "" 0\n')
HELLO_LUA = 'io.write("Hello, Tavrine!\\n")\n'
GOALS = {'tavrine exec (cli hello)': 1.5, 'tavrine run (cli hello)': 2.0}


def main():
    args = sys.argv[1:]
    rounds = int(args.pop(0)) if args and args[0].isdigit() else 101
    tavrine = os.path.abspath(args[0] if args else os.path.join('build', 'bin', 'tavrine'))
    lua = shutil.which('lua5.4')
    if not lua:
        sys.exit('lua5.4 is not installed (scripts/install-deps installs it)')
    if not os.path.exists(tavrine):
        sys.exit(f'{tavrine} is not built')
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, 'hello.tvn')
        with open(source, 'w') as f:
            f.write(HELLO)
        script = os.path.join(tmp, 'hello.lua')
        with open(script, 'w') as f:
            f.write(HELLO_LUA)
        compiled = os.path.join(tmp, 'hello.tvnc')
        subprocess.run([tavrine, 'compile', source, '-o', compiled], check=True, stdout=subprocess.DEVNULL)
        commands = {
            'lua5.4 hello.lua': [lua, script],
            'tavrine exec (cli hello)': [tavrine, 'exec', compiled],
            'tavrine run (cli hello)': [tavrine, 'run', source],
        }
        samples = {name: [] for name in commands}
        for argv in commands.values():  # warm the page cache
            run_once(argv)
        for _ in range(rounds):
            for name, argv in commands.items():
                samples[name].append(run_once(argv))
    base = [statistics.median(column) for column in zip(*samples['lua5.4 hello.lua'])]
    print(f'{rounds} interleaved rounds; medians (ratio to lua5.4 hello.lua)')
    for name, runs in samples.items():
        wall, cpu, faults = (statistics.median(column) for column in zip(*runs))
        goal = f'  goal <= {GOALS[name]:.1f}x' if name in GOALS else ''
        print(f'{name:26} wall {wall:6.2f} ms ({wall / base[0]:.2f})  cpu {cpu:6.2f} ms ({cpu / base[1]:.2f})'
              f'  page faults {faults:5.0f}{goal}')


if __name__ == '__main__':
    main()
