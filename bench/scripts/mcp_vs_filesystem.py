#!/usr/bin/python3
"""The agent server beside the filesystem MCP server on Node, both over a
generated project of 300 files, run interleaved round by round:

- cold start: from spawning the server to the answer of its first
  "tools/list" (after "initialize"), medians over the rounds;
- project listing: the p99 (and the median) of "tavrine_project" against
  the peer's "directory_tree" of the same tree, over CALLS calls in one
  session per round, medians of the per-round figures.

The peer is installed from bench/mcp/package.json (npm ci in bench/mcp).

usage: mcp_vs_filesystem.py [ROUNDS] [CALLS] [TAVRINE]   (default 21, 200, build/bin/tavrine)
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
PEER = os.path.join(HERE, '..', 'mcp', 'node_modules', '.bin', 'mcp-server-filesystem')


def make_project(root):
    for i in range(300):
        directory = os.path.join(root, f'module{i // 30}')
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, f'file{i}.tvn'), 'w') as f:
            f.write(f'def value{i} [x: Int] -> Int\n  + x {i}\n' * 20)
    with open(os.path.join(root, 'main.tvn'), 'w') as f:
        f.write('1\n')


class Session:
    def __init__(self, argv):
        self.start = time.perf_counter()
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, bufsize=0)
        self.next_id = 0

    def request(self, method, params=None):
        self.next_id += 1
        message = {'jsonrpc': '2.0', 'id': self.next_id, 'method': method}
        if params is not None:
            message['params'] = params
        self.proc.stdin.write((json.dumps(message) + '\n').encode())
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit(f'{method}: the server ended')
            answer = json.loads(line)
            if answer.get('id') == self.next_id:
                if 'error' in answer:
                    sys.exit(f'{method}: {answer["error"]}')
                return answer['result']

    def initialize(self):
        self.request('initialize', {'protocolVersion': '2025-06-18', 'capabilities': {},
                                    'clientInfo': {'name': 'bench', 'version': '1'}})
        self.proc.stdin.write(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def cold_start(argv):
    s = Session(argv)
    s.initialize()
    s.request('tools/list')
    elapsed = (time.perf_counter() - s.start) * 1e3
    s.close()
    return elapsed


def listing_p99(argv, tool, arguments, calls):
    s = Session(argv)
    s.initialize()
    times = []
    for _ in range(calls):
        begin = time.perf_counter()
        result = s.request('tools/call', {'name': tool, 'arguments': arguments})
        times.append((time.perf_counter() - begin) * 1e3)
        if result.get('isError'):
            sys.exit(f'{tool} failed: {result}')
    s.close()
    times.sort()
    return times[min(len(times) - 1, int(len(times) * 0.99))], statistics.median(times)


def main():
    args = sys.argv[1:]
    rounds = int(args.pop(0)) if args and args[0].isdigit() else 21
    calls = int(args.pop(0)) if args and args[0].isdigit() else 200
    tavrine = os.path.abspath(args[0] if args else 'build/bin/tavrine')
    if not os.path.exists(PEER):
        sys.exit('the peer is not installed: run npm ci in bench/mcp')
    root = tempfile.mkdtemp(prefix='tavrine-mcp-bench-')
    try:
        make_project(root)
        ours = [tavrine, 'mcp', root]
        peer = [PEER, root]
        starts = {'tavrine': [], 'peer': []}
        p99s = {'tavrine': [], 'peer': []}
        medians = {'tavrine': [], 'peer': []}
        for _ in range(rounds):
            starts['tavrine'].append(cold_start(ours))
            starts['peer'].append(cold_start(peer))
            for name, argv, tool, arguments in (('tavrine', ours, 'tavrine_project', {}),
                                                ('peer', peer, 'directory_tree', {'path': root})):
                p99, median = listing_p99(argv, tool, arguments, calls)
                p99s[name].append(p99)
                medians[name].append(median)
        for name, values in (('cold start to tools/list', starts), (f'p99 of {calls} listings', p99s),
                             (f'median of {calls} listings', medians)):
            a, b = statistics.median(values['tavrine']), statistics.median(values['peer'])
            print(f'{name}: tavrine {a:.2f} ms, filesystem server {b:.2f} ms, ratio {a / b:.3f}')
    finally:
        shutil.rmtree(root)


if __name__ == '__main__':
    main()
