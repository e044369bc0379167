#!/usr/bin/python3
"""Peak resident memory and wall time of `tavrine compile` of a generated
50,000-line command-line application written as people write one: records
and variants, functions with lets, matches over variants and Results,
string interpolation, `with` updates, closures passed to map and filter,
and a cli main that runs every part.

Each run is spawned directly and reaped with wait4, so the peak is the
compile's own; medians over the rounds. Goal: at most 25 MB at 50,000
lines.

usage: compile_memory.py [ROUNDS] [TAVRINE] [LINES]
       compile_memory.py --write FILE [LINES]   (only write the program)
"""
import os
import statistics
import sys
import tempfile
import time


def part(k):
    """One part of the application: some forty lines about one kind of item."""
    return f'''record Item{k}
  name: String
  count: Int
  price: Int
  tags: Vector[String]

variant Event{k}
  Added{k} item: Item{k}
  Removed{k} name: String
  Repriced{k} price: Int
  Cleared{k}

def make-item{k} [name: String count: Int] -> Item{k}
  Item{k}
    :name name
    :count count
    :price (+ (* count {k % 13 + 2}) {k})
    :tags ["part{k}" name]

def total{k} [item: Item{k}] -> Int
  let base (* item.count item.price)
  let discount (if (> base 1000) (/ base 10) 0)
  - base discount

def reprice{k} [items: Vector[Item{k}] name: String price: Int] -> Vector[Item{k}]
  map
    fn [i: Item{k}]
      if (= i.name name)
        with i
          :price price
        i
    items

def apply{k} [items: Vector[Item{k}] event: Event{k}] -> Vector[Item{k}]
  match event
    Added{k} item
      append items item
    Removed{k} name
      filter
        fn [i: Item{k}]
          not (= i.name name)
        items
    Repriced{k} price
      reprice{k} items "pear" price
    Cleared{k}
      []

def describe{k} [item: Item{k}] -> String
  let sum (total{k} item)
  let size (if (> sum 100) "large" "small")
  "{{item.name}} x{{item.count}} at {{item.price}}: {{sum}} ({{size}}, {{(length item.tags)}} tags)"

def report{k} [limit: Int] -> Result[String, String]
  let first (make-item{k} "apple" {k % 17 + 1})
  let second (make-item{k} "pear" {k % 5 + 3})
  let events [(Added{k} second) (Repriced{k} {k % 11 + 7}) (Removed{k} "plum")]
  let items (reduce apply{k} [first] events)
  if (> (length items) limit)
    Error "part {k}: {{(length items)}} items, more than {{limit}}"
    Ok (join (map describe{k} items) "; ")

'''


def program(lines):
    """The application: parts until `lines`, then a main that runs them all."""
    head = '''# A generated inventory tool: every part keeps its own kind of item and
# the main prints each part's report.
use "std/cli.tvn"

app inventory
  cli
    main main

'''
    out = head
    k = 0
    tail_per_part = 1
    tail_fixed = 12
    while True:
        chunk = part(k)
        if (out.count('\n') + chunk.count('\n') + tail_fixed + tail_per_part * (k + 1)) > lines:
            break
        out += chunk
        k += 1
    calls = ''.join(f'    (report{i} 5)\n' for i in range(k))
    out += f'''def reports [] -> Vector[Result[String, String]]
  vector
{calls}
def line [r: Result[String, String]] -> String
  match r
    Ok text
      text
    Error problem
      "failed: {{problem}}"

def main [args: Vector[String]]
  cli.success (concat (join (map line (call reports)) "\\n") "\\n")
'''
    while out.count('\n') < lines:
        out += '# padding\n'
    return out


def run_once(argv):
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.perf_counter_ns()
        pid = os.fork()
        if pid == 0:
            os.dup2(devnull, 1)
            os.execv(argv[0], argv)
        _, status, usage = os.wait4(pid, 0)
        elapsed = (time.perf_counter_ns() - start) / 1e6
    finally:
        os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f'{argv} failed with status {status}')
    return elapsed, usage.ru_maxrss / 1024.0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == '--write':
        lines = int(sys.argv[3]) if len(sys.argv) > 3 else 50_000
        with open(sys.argv[2], 'w') as f:
            f.write(program(lines))
        return
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    tavrine = sys.argv[2] if len(sys.argv) > 2 else 'build/bin/tavrine'
    lines = int(sys.argv[3]) if len(sys.argv) > 3 else 50_000
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, 'big.tvn')
        with open(source, 'w') as f:
            f.write(program(lines))
        target = os.path.join(work, 'big.tvnc')
        times, peaks = [], []
        for _ in range(rounds):
            elapsed, peak = run_once([tavrine, 'compile', source, '-o', target])
            times.append(elapsed)
            peaks.append(peak)
    print(f'lines {lines}: compile {statistics.median(times):.0f} ms, '
          f'peak resident {statistics.median(peaks):.1f} MB (goal: at most 25 MB)')


if __name__ == '__main__':
    main()
