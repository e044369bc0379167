#!/usr/bin/python3
"""Our reader against `luac5.4 -p` (parse and code generation) on the same
amount of text: a generated program of about 1 MB and its Lua twin
(bench/phase0/reader_corpus.py).

Each round runs, interleaved, luac5.4 and every given phase0_bench binary
once on the program and once on an empty file; a run's reading time is the
difference (start-up cancels out), so both sides pay for reading the file,
their first-touch memory and their clean-up. Each binary's repeated parse in
one warm process is also timed, with the allocator told to keep what is
freed: the reader's own work, without the page faults that dominate a fresh
process on a machine where they are dear. Medians over the rounds are
printed as MB/s.

usage: reader_vs_luac.py [ROUNDS] [PHASE0_BENCH...]   (default build/bench/phase0_bench)
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def wall(cmd, env=None):
    start = time.perf_counter()
    subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    args = sys.argv[1:]
    rounds = int(args.pop(0)) if args and args[0].isdigit() else 15
    benches = args or [os.path.join('build', 'bench', 'phase0_bench')]
    luac = shutil.which('luac5.4')
    if not luac:
        sys.exit('luac5.4 is not installed (scripts/install-deps installs lua5.4)')
    for bench in benches:
        if not os.path.exists(bench):
            sys.exit(f'{bench} is not built (configure with -DTAVRINE_BENCH=ON)')
    with tempfile.TemporaryDirectory() as tmp:
        tvn, lua = os.path.join(tmp, 'program.tvn'), os.path.join(tmp, 'program.lua')
        empty_tvn, empty_lua = os.path.join(tmp, 'empty.tvn'), os.path.join(tmp, 'empty.lua')
        subprocess.run([sys.executable, os.path.join(HERE, '..', 'phase0', 'reader_corpus.py'), tvn, lua],
                       check=True)
        for path in (empty_tvn, empty_lua):
            open(path, 'w').close()

        def once(bench, path):
            env = dict(os.environ, TAVRINE_READER_FILE=path)
            return wall([bench, '--benchmark_filter=^BM_ParseFile/'], env)

        def repeated(bench):
            env = dict(os.environ, TAVRINE_READER_FILE=tvn,
                       GLIBC_TUNABLES='glibc.malloc.trim_threshold=4294967295:glibc.malloc.mmap_threshold=4294967295')
            out = subprocess.run([bench, '--benchmark_filter=^BM_ParseFileRepeated', '--benchmark_min_time=0.3',
                                  '--benchmark_format=json'], env=env, capture_output=True, check=True, text=True)
            run = json.loads(out.stdout)['benchmarks'][0]
            return run['real_time'] / 1e3  # milliseconds

        luac_times = []
        cold = {b: [] for b in benches}
        warm = {b: [] for b in benches}
        for _ in range(rounds):
            luac_times.append(wall([luac, '-p', lua]) - wall([luac, '-p', empty_lua]))
            for bench in benches:
                cold[bench].append(once(bench, tvn) - once(bench, empty_tvn))
                warm[bench].append(repeated(bench))
        tvn_mb, lua_mb = os.path.getsize(tvn) / 1e6, os.path.getsize(lua) / 1e6
        luac_rate = lua_mb / statistics.median(luac_times)
        print(f'luac5.4 -p, fresh process   {luac_rate:7.1f} MB/s  ({lua_mb:.2f} MB, median of {rounds})')
        for bench in benches:
            cold_rate = tvn_mb / statistics.median(cold[bench])
            warm_rate = tvn_mb / statistics.median(warm[bench])
            print(f'{bench}')
            print(f'  reader, fresh process     {cold_rate:7.1f} MB/s  ratio to luac {cold_rate / luac_rate:5.2f}')
            print(f'  reader, warm, memory kept {warm_rate:7.1f} MB/s')


if __name__ == '__main__':
    main()
