#!/usr/bin/python3
"""Start-up of the built command beside `lua5.4 -e ""`: `tavrine version`,
`tavrine exec` of a small compiled program, and an empty Lua chunk, run
interleaved round by round so that the machine's load falls on all alike.

Each run is spawned directly (no shell) and reaped with wait4, which gives
its wall time and its own CPU time (user plus system) and page faults;
medians over the rounds are printed, with each command's ratio to Lua's.

usage: startup.py [ROUNDS] [TAVRINE]   (default 201 rounds, build/bin/tavrine)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SMALL_PROGRAM = 'def double [x: Int] -> Int\n  * x 2\n\ndouble 21\n'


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
    return wall / 1e6, (usage.ru_utime + usage.ru_stime) * 1e3, usage.ru_minflt + usage.ru_majflt


def main():
    args = sys.argv[1:]
    rounds = int(args.pop(0)) if args and args[0].isdigit() else 201
    tavrine = os.path.abspath(args[0] if args else os.path.join('build', 'bin', 'tavrine'))
    lua = shutil.which('lua5.4')
    if not lua:
        sys.exit('lua5.4 is not installed (scripts/install-deps installs it)')
    if not os.path.exists(tavrine):
        sys.exit(f'{tavrine} is not built')
    with tempfile.TemporaryDirectory() as tmp:
        os.mkdir(os.path.join(tmp, 'small'))
        source = os.path.join(tmp, 'small', 'main.tvn')
        with open(source, 'w') as f:
            f.write(SMALL_PROGRAM)
        compiled = os.path.join(tmp, 'small.tvnc')
        subprocess.run([tavrine, 'compile', source, '-o', compiled], check=True, stdout=subprocess.DEVNULL)
        commands = {
            'lua5.4 -e ""': [lua, '-e', ''],
            'tavrine version': [tavrine, 'version'],
            'tavrine exec (small program)': [tavrine, 'exec', compiled],
        }
        samples = {name: [] for name in commands}
        for name, argv in commands.items():  # warm the page cache
            run_once(argv)
        for _ in range(rounds):
            for name, argv in commands.items():
                samples[name].append(run_once(argv))
    base = [statistics.median(column) for column in zip(*samples['lua5.4 -e ""'])]
    print(f'{rounds} interleaved rounds; medians (ratio to lua5.4 -e "")')
    for name, runs in samples.items():
        wall, cpu, faults = (statistics.median(column) for column in zip(*runs))
        print(f'{name:30} wall {wall:6.2f} ms ({wall / base[0]:.2f})  cpu {cpu:6.2f} ms ({cpu / base[1]:.2f})'
              f'  page faults {faults:5.0f}')


if __name__ == '__main__':
    main()
