#!/usr/bin/env bash
# The walked `fib 25` constant beside python3 on the same recursion (a size
# test, then two recursive calls), interleaved runs, medians in ms.
#   bench/eval/fib_vs_python.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-7}
bench="$build/bench/phase0_check_bench"
[ -x "$bench" ] || { echo "build $bench first (ninja -C $build phase0_check_bench)" >&2; exit 1; }
py=$(mktemp)
trap 'rm -f "$py"' EXIT
cat >"$py" <<'PY'
import time
def size(n):
    return ("ok", n) if n < 2 else ("error", n)
def fib(n):
    case, v = size(n)
    if case == "ok":
        return v
    return fib(v - 1) + fib(v - 2)
start = time.perf_counter()
fib(25)
print((time.perf_counter() - start) * 1000)
PY
walked=() python=()
for _ in $(seq "$runs"); do
  walked+=("$("$bench" --benchmark_filter=WalkedFib25 --benchmark_repetitions=1 --benchmark_format=csv 2>/dev/null |
              awk -F, '/WalkedFib25/ {print $3; exit}')")
  python+=("$(/usr/bin/python3 "$py")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "walked fib 25: $(median "${walked[@]}") ms (median of $runs)"
echo "python3 fib 25: $(median "${python[@]}") ms (median of $runs)"
