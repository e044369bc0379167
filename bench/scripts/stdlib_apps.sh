#!/usr/bin/env bash
# Median wall times of the application standard modules (interaction,
# input, terminal, animation, grids, ray casting, Markdown and music),
# measured with the built command: compile of a program importing all of
# them, and `tavrine test` over their test modules.
#   bench/scripts/stdlib_apps.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
runs=${2:-21}
tavrine=$build/bin/tavrine
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

modules=(ui input tui animation grid ray3d markup instrument music_theory music_catalog music_finder
  music_progressions arrangement music_program music_builder music_export music_practice audio)

mkdir -p "$work/all" "$work/tests"
for m in "${modules[@]}"; do
  printf 'use "std/%s"\n' "$m" >> "$work/all/main.tvn"
  for dir in "$here/stdlib/tests" "$here/stdlib/tests-views"; do
    if [ -f "$dir/${m}_test.tvn" ]; then cp "$dir/${m}_test.tvn" "$work/tests/"; fi
  done
done
cat >> "$work/all/main.tvn" <<'TVN'

vector (ui.focus-index 0 3 "end" "a" "b") (grid.index 3 1 1) (music_theory.pitch-name 5 10) (music_progressions.progression-template 8)
TVN

if ! "$tavrine" compile "$work/all/main.tvn" -o "$work/all.tvnc" > "$work/compile.out" 2>&1; then
  echo "the program importing every module does not compile:"
  cat "$work/compile.out"
  exit 1
fi

# Prints the median of RUNS timings (milliseconds) of the command.
median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.2f ms\n", a[int((NR+1)/2)]/1000}'
}

echo "compile of a program importing all ${#modules[@]} modules: $(median_ms "$tavrine" compile "$work/all/main.tvn" -o "$work/all.tvnc")"
echo "test over their $(ls "$work/tests" | wc -l) test modules:        $(median_ms "$tavrine" test "$work/tests")"
