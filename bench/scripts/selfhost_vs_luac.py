#!/usr/bin/python3
"""The self-hosted compiler's fallback against the native compiler and
`luac5.4` on the same program shape: about 1,000 lines of plain functions
(bench/selfhostcompiler/program.py).

Each round runs, interleaved:
- `tavrine compile` of the program (the native compiler accepts it);
- `tavrine compile` of the broken twin, which the native compiler refuses
  and the firmware compiles (native failure, firmware load and the whole
  fallback compile);
- `tavrine run` of the broken twin, a failing run, which answers with the
  firmware's "application bytecode requires one named app";
- `luac5.4 -o /dev/null` of the Lua twin;
and each command once on an empty file. Medians of the wall times are
printed, with start-up (the empty file's run) subtracted where noted.

usage: selfhost_vs_luac.py [ROUNDS] [TAVRINE]   (default build/bin/tavrine)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def wall(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    args = sys.argv[1:]
    rounds = int(args.pop(0)) if args and args[0].isdigit() else 15
    tavrine = args[0] if args else os.path.join('build', 'bin', 'tavrine')
    luac = shutil.which('luac5.4')
    if not luac:
        sys.exit('luac5.4 is not installed (scripts/install-deps installs lua5.4)')
    if not os.path.exists(tavrine):
        sys.exit(f'{tavrine} is not built')
    with tempfile.TemporaryDirectory() as tmp:
        tvn, lua, broken = (os.path.join(tmp, n) for n in ('program.tvn', 'program.lua', 'broken.tvn'))
        empty_tvn, empty_lua = os.path.join(tmp, 'empty.tvn'), os.path.join(tmp, 'empty.lua')
        out = os.path.join(tmp, 'out.tvnc')
        subprocess.run([sys.executable, os.path.join(HERE, '..', 'selfhostcompiler', 'program.py'), tvn, lua, broken],
                       check=True)
        with open(empty_tvn, 'w') as f:
            f.write('1\n')
        open(empty_lua, 'w').close()
        runs = {
            'native compile': [tavrine, 'compile', tvn, '-o', out],
            'fallback compile': [tavrine, 'compile', broken, '-o', out],
            'failing run': [tavrine, 'run', broken],
            'luac5.4': [luac, '-o', os.devnull, lua],
            'empty compile': [tavrine, 'compile', empty_tvn, '-o', out],
            'empty luac5.4': [luac, '-o', os.devnull, empty_lua],
        }
        times = {name: [] for name in runs}
        for _ in range(rounds):
            for name, cmd in runs.items():
                times[name].append(wall(cmd))
        med = {name: statistics.median(t) * 1000 for name, t in times.items()}
        native = med['native compile'] - med['empty compile']
        fallback = med['fallback compile'] - med['empty compile']
        lua_only = med['luac5.4'] - med['empty luac5.4']
        print(f'rounds: {rounds}, program: {sum(1 for _ in open(tvn))} lines')
        for name in runs:
            print(f'{name:18s} {med[name]:8.1f} ms (median wall)')
        print(f'native compile, start-up subtracted:   {native:8.1f} ms')
        print(f'fallback compile, start-up subtracted: {fallback:8.1f} ms '
              f'({fallback / native:.1f}x native, includes the native failure)')
        print(f'luac5.4, start-up subtracted:          {lua_only:8.1f} ms')
        print(f'failing run (goal 300 ms):             {med["failing run"]:8.1f} ms')


if __name__ == '__main__':
    main()
