#!/bin/bash
# The machine's plain dispatch: callgrind instructions of a workload compiled
# with every optimiser pass off (compile_unoptimised) and with the usual
# compile, each net of the empty program, beside Lua 5.4's twin.
#   bench/programs/plain_dispatch.sh [BUILD_DIR] [NAME...]
# NAME is a workload under bench/programs without its extension (default:
# plain/int_loop mandelbrot fib; plain/ holds shorter twins of workloads
# whose plain instructions would pass the instruction limit).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
shift || true
names=${*:-plain/int_loop mandelbrot fib}
tavrine=$build/bin/tavrine
plain=$build/bench/compile_unoptimised
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  awk '/^summary:/ {print $2}' "$work/cg"
}
"$tavrine" compile "$here/empty.tvn" -o "$work/empty.tvnc" >/dev/null
empty=$(instructions "$tavrine" exec "$work/empty.tvnc")
lua_empty=""
if command -v lua5.4 >/dev/null; then lua_empty=$(instructions lua5.4 "$here/empty.lua"); fi
printf '%-12s %14s %14s %14s\n' workload unoptimised optimised "lua5.4"
for name in $names; do
  out=$work/$(basename "$name")
  "$plain" "$here/$name.tvn" "$out.plain.tvnc"
  "$tavrine" compile "$here/$name.tvn" -o "$out.tvnc" >/dev/null
  a=$(( $(instructions "$tavrine" exec "$out.plain.tvnc") - empty ))
  b=$(( $(instructions "$tavrine" exec "$out.tvnc") - empty ))
  l=""
  if [ -n "$lua_empty" ]; then l=$(( $(instructions lua5.4 "$here/$name.lua") - lua_empty )); fi
  printf '%-12s %14s %14s %14s\n' "$name" "$a" "$b" "$l"
done
