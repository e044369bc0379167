#!/usr/bin/python3
"""CPU per request and requests per second of `tavrine serve` beside a Node
`http` server doing the same work, under `wrk -t4 -c100`, in interleaved
rounds. Two workloads: a text answer to a GET, and a small JSON body POSTed,
parsed and answered as JSON; and the text answer once more from an
application that declares a capability, whose requests could run host
tasks (a request leaves its I/O thread for its first one; an application
without a capability runs none).

The CPU of a server is its process's user plus system time (from
/proc/PID/stat) over the round, divided by the requests wrk completed; wrk's
own CPU is not counted. Context switches per request are summed over the
process's threads (/proc/PID/task/*/status), which the machine's load
disturbs less than time. Medians over the rounds, and the ratios beside the
goals (CPU per request at most 1.5x Node's, requests/s at least Node's).

usage: serve_cpu.py [ROUNDS] [SECONDS] [TAVRINE...]   (default 3 rounds of 5 s, build/bin/tavrine)
Several TAVRINE binaries (say, before and after a change) are measured in
the same interleaved rounds, each beside the same Node servers.
"""
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TEXT_APP = '''use "std/server"

app Hello
  server
    main handle

def handle [request]
  server.text 200 "hello\\n"
'''

# The same answer; the capability (never used) lets requests run host tasks.
TEXT_WORKER_APP = TEXT_APP.replace('  server\n', '  capabilities [time]\n  server\n', 1)

JSON_APP = '''use "std/server"

app Echo
  server
    main handle

def answer [data]
  let reply
    dict
      :name (get data "name")
      :count (+ 1 (get data "count"))
  match (json.stringify reply)
    Ok text
      server.json 200 text
    Error problem
      server.text 500 problem

def handle [request]
  match (json.parse request.body)
    Ok data
      answer data
    Error problem
      server.text 400 problem
'''

NODE = '''const http = require("http");
const json = process.argv[2] === "json";
const server = http.createServer((req, res) => {
  if (!json) {
    res.writeHead(200, {"content-type": "text/plain; charset=utf-8"});
    res.end("hello\\n");
    return;
  }
  const parts = [];
  req.on("data", (part) => parts.push(part));
  req.on("end", () => {
    let data;
    try {
      data = JSON.parse(Buffer.concat(parts).toString("utf8"));
    } catch (e) {
      res.writeHead(400, {"content-type": "text/plain; charset=utf-8"});
      res.end(String(e.message));
      return;
    }
    res.writeHead(200, {"content-type": "application/json"});
    res.end(JSON.stringify({count: data.count + 1, name: data.name}));
  });
});
server.listen(Number(process.argv[3]), "127.0.0.1");
'''

POST_LUA = '''wrk.method = "POST"
wrk.body = '{"name":"tavrine","count":3}'
wrk.headers["Content-Type"] = "application/json"
'''

WORKLOADS = (('text', TEXT_APP), ('json', JSON_APP), ('text-worker', TEXT_WORKER_APP))

CLOCK_TICKS = os.sysconf('SC_CLK_TCK')


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for(port):
    for _ in range(400):
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    sys.exit(f'nothing answers on port {port}')


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS  # utime, stime


def context_switches(pid):
    total = 0
    for task in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{task}/status') as f:
                for line in f:
                    if line.startswith(('voluntary_ctxt_switches:', 'nonvoluntary_ctxt_switches:')):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


def measure(pid, port, seconds, lua):
    argv = ['wrk', '-t4', '-c100', f'-d{seconds}s']
    if lua:
        argv += ['-s', lua]
    argv.append(f'http://127.0.0.1:{port}/')
    before, switches = cpu_seconds(pid), context_switches(pid)
    out = subprocess.run(argv, check=True, capture_output=True, text=True).stdout
    spent = cpu_seconds(pid) - before
    switches = context_switches(pid) - switches
    requests = max(int(re.search(r'(\d+) requests in', out).group(1)), 1)
    rate = float(re.search(r'Requests/sec:\s+([\d.]+)', out).group(1))
    return spent / requests * 1e6, rate, switches / requests  # microseconds per request


def main():
    args = sys.argv[1:]
    rounds = int(args.pop(0)) if args and args[0].isdigit() else 3
    seconds = int(args.pop(0)) if args and args[0].isdigit() else 5
    binaries = [os.path.abspath(a) for a in args] or [os.path.abspath(os.path.join('build', 'bin', 'tavrine'))]
    for tool in ('wrk', 'node'):
        if not shutil.which(tool):
            sys.exit(f'{tool} is not installed (scripts/install-deps installs it)')
    for tavrine in binaries:
        if not os.path.exists(tavrine):
            sys.exit(f'{tavrine} is not built')
    servers = []
    try:
        with tempfile.TemporaryDirectory() as tmp:
            lua = os.path.join(tmp, 'post.lua')
            with open(lua, 'w') as f:
                f.write(POST_LUA)
            node_script = os.path.join(tmp, 'server.js')
            with open(node_script, 'w') as f:
                f.write(NODE)
            targets = {}
            for workload, app in WORKLOADS:
                source = os.path.join(tmp, f'{workload}.tvn')
                with open(source, 'w') as f:
                    f.write(app)
                for peer in binaries + ['node']:
                    port = free_port()
                    argv = ([peer, 'serve', source, '--listen', f'127.0.0.1:{port}'] if peer != 'node'
                            else ['node', node_script, workload.split('-')[0], str(port)])
                    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    servers.append(proc)
                    wait_for(port)
                    targets[(workload, peer)] = (proc.pid, port, lua if workload == 'json' else None)
            samples = {key: [] for key in targets}
            for key, (pid, port, script) in targets.items():  # warm up
                measure(pid, port, 1, script)
            for _ in range(rounds):
                for key, (pid, port, script) in targets.items():
                    samples[key].append(measure(pid, port, seconds, script))
    finally:
        for proc in servers:
            proc.terminate()
            proc.wait()
    print(f'wrk -t4 -c100, {rounds} interleaved rounds of {seconds} s; medians')
    for workload, _ in WORKLOADS:
        node = [statistics.median(c) for c in zip(*samples[(workload, 'node')])]
        print(f'{workload:11} node {node[0]:6.1f} us CPU/request {node[1]:9.0f} req/s {node[2]:5.2f} cs/request')
        for tavrine in binaries:
            ours = [statistics.median(c) for c in zip(*samples[(workload, tavrine)])]
            print(f'{"":11} {tavrine}: {ours[0]:6.1f} us CPU/request {ours[1]:9.0f} req/s {ours[2]:5.2f} cs/request'
                  f'  |  CPU ratio {ours[0] / node[0]:.2f} (goal <= 1.5)'
                  f'  req/s ratio {ours[1] / node[1]:.2f} (goal >= 1)')


if __name__ == '__main__':
    main()
