#!/usr/bin/env bash
# Median wall times of the source roads, measured with the built command:
# exec of a small compiled program, compile of a program importing the nine
# core standard modules, and the standard modules' own tests.
#   bench/scripts/roads.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
runs=${2:-21}
tavrine=$build/bin/tavrine
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/small" "$work/nine"
printf 'def double [x: Int] -> Int\n  * x 2\n\ndouble 21\n' > "$work/small/main.tvn"
cat > "$work/nine/main.tvn" <<'TVN'
use "std/math"
use "std/vectors"
use "std/dicts"
use "std/strings"
use "std/sort"
use "std/results"
use "std/random"
use "std/vec3"
use "std/testing"

vector (math.hypot 3 4) (sort.ascending [3 1 2]) (strings.capitalize "x") (random.next 1)
TVN
"$tavrine" compile "$work/small/main.tvn" > /dev/null

. "$here/bench/scripts/median.sh"

echo "exec of a small compiled program:        $(median_ms "$tavrine" exec "$work/small/main.tvnc")"
echo "compile of a program importing nine std: $(median_ms "$tavrine" compile "$work/nine/main.tvn" -o "$work/nine.tvnc")"
echo "compile and exec of a small program:     $(median_ms sh -c "'$tavrine' compile '$work/small/main.tvn' -o '$work/s.tvnc' && '$tavrine' exec '$work/s.tvnc'")"
echo "test over the standard modules' tests:   $(median_ms "$tavrine" test "$here/stdlib/tests")"
