#!/usr/bin/python3
"""Interleaved rounds of the session's view render and react-dom's
renderToString on the same 1,000-item keyed list; prints the medians.

  bench/appmodel/compare.py build/bench/appmodel_bench [rounds]

Needs `npm ci` in bench/appmodel first (react and react-dom, pinned)."""
import json
import os
import pathlib
import statistics
import subprocess
import sys

here = pathlib.Path(__file__).resolve().parent
binary = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7


def session_round():
    out = subprocess.run(
        [binary, "--benchmark_filter=RenderKeyedList", "--benchmark_format=json", "--benchmark_min_time=0.5"],
        check=True, capture_output=True, text=True).stdout
    bench = json.loads(out)["benchmarks"][0]
    return bench["real_time"]  # microseconds per render


def react_round():
    # React's production build, as a server would run it (development
    # mode adds checks that slow it several times).
    env = dict(os.environ, NODE_ENV="production")
    out = subprocess.run(["node", str(here / "react_list.js"), "300"], check=True, capture_output=True, text=True,
                         cwd=here, env=env).stdout
    return json.loads(out)["microseconds"]


session, react = [], []
for _ in range(rounds):
    session.append(session_round())
    react.append(react_round())
print(f"session render   median {statistics.median(session):8.1f} us  rounds {[round(x, 1) for x in session]}")
print(f"react-dom string median {statistics.median(react):8.1f} us  rounds {[round(x, 1) for x in react]}")
