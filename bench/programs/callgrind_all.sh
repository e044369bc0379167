#!/bin/bash
# Callgrind instruction counts of every workload here, net of each runtime's
# empty program: tavrine (compiled, then exec), lua5.4 and CPython. Instruction
# counts move a fraction of a percent between runs where wall times on a busy
# machine move by a third, so before/after comparisons use these.
# Usage: bench/programs/callgrind_all.sh [TAVRINE_BINARY] [WORKLOAD...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tavrine=${1:-$here/../../build/bin/tavrine}
shift || true
workloads=("$@")
[ ${#workloads[@]} -gt 0 ] || workloads=(closures fib int_loop mandelbrot records sort variants vectors dicts strings)
for tool in valgrind lua5.4; do
  command -v $tool >/dev/null || { echo "skipped: $tool is not installed" >&2; exit 0; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# pyenv and similar shims are shell scripts: callgrind would count the shell.
python=/usr/bin/python3
count() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  awk '/^summary:/ {print $2}' "$work/cg"
}
"$tavrine" compile "$here/empty.tvn" -o "$work/empty.tvc" >/dev/null
tavrine_empty=$(count "$tavrine" exec "$work/empty.tvc")
lua_empty=$(count lua5.4 "$here/empty.lua")
python_empty=$(count $python "$here/empty.py")
printf '%-11s %12s %12s %12s %7s %7s\n' workload tavrine lua5.4 python3 "÷lua" "÷py"
for name in "${workloads[@]}"; do
  "$tavrine" compile "$here/$name.tvn" -o "$work/$name.tvc" >/dev/null
  t=$(( $(count "$tavrine" exec "$work/$name.tvc") - tavrine_empty ))
  l=$(( $(count lua5.4 "$here/$name.lua") - lua_empty ))
  p=$(( $(count $python "$here/$name.py") - python_empty ))
  awk -v n="$name" -v t="$t" -v l="$l" -v p="$p" 'BEGIN { printf "%-11s %12d %12d %12d %7.3f %7.3f\n", n, t, l, p, t / l, t / p }'
done
