#!/usr/bin/env bash
# Median wall times of the application standard modules (interaction,
# input, terminal, animation, grids, ray casting, Markdown and music),
# measured with the built command: compile of a program without imports
# (the floor), of a program importing each module alone and of one
# importing all of them; `tavrine test` over their test modules; and exec
# of Markdown renders of growing documents; wall and CPU time each.
#   bench/scripts/stdlib_apps.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
runs=${2:-21}
tavrine=$build/bin/tavrine
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/bench/scripts/median.sh"

modules=(ui input tui animation grid ray3d markup instrument music_theory music_catalog music_finder
  music_progressions arrangement music_program music_builder music_export music_practice audio)

mkdir -p "$work/none" "$work/all" "$work/tests"
printf 'def double [x: Int] -> Int\n  * x 2\n\ndouble 21\n' > "$work/none/main.tvn"
for m in "${modules[@]}"; do
  printf 'use "std/%s"\n' "$m" >> "$work/all/main.tvn"
  mkdir -p "$work/one-$m"
  printf 'use "std/%s"\n\n1\n' "$m" > "$work/one-$m/main.tvn"
  cp "$here/stdlib/tests/${m}_test.tvn" "$work/tests/"
done
cat >> "$work/all/main.tvn" <<'TVN'

vector (ui.focus-index 0 3 "end" "a" "b") (grid.index 3 1 1) (music_theory.pitch-name 5 10) (music_progressions.progression-template 8)
TVN

if ! "$tavrine" compile "$work/all/main.tvn" -o "$work/all.tvnc" > "$work/compile.out" 2>&1; then
  echo "the program importing every module does not compile:"
  cat "$work/compile.out"
  exit 1
fi

# A program that renders a Markdown document of `units` repetitions of an
# eight-line unit (heading, paragraph with inline markers, list, table).
markdown_program() {
  local dir=$work/md-$1
  mkdir -p "$dir"
  cat > "$dir/main.tvn" <<TVN
use "std/markup"
use "std/strings"

def document [] -> String
  strings.repeat "# Title\nSome **bold** text with \`code\` and a [link](https://example.org).\n- one\n- two\n| a | b |\n|---|---|\n| 1 | 2 |\n\n" $1

def rendered [source: String] -> Int
  let shown (markup.render source)
  1

rendered (call document)
TVN
  "$tavrine" compile "$dir/main.tvn" -o "$dir/main.tvnc" > /dev/null
  echo "$dir/main.tvnc"
}

echo "start of the command (tavrine version):      $(median_wall_cpu_ms "$tavrine" version)"
echo "compile of a program without imports:         $(median_wall_cpu_ms "$tavrine" compile "$work/none/main.tvn" -o "$work/none.tvnc")"
for m in "${modules[@]}"; do
  printf 'compile of a program importing %-20s %s\n' "$m:" "$(median_wall_cpu_ms "$tavrine" compile "$work/one-$m/main.tvn" -o "$work/one.tvnc")"
done
echo "compile of a program importing all ${#modules[@]} modules: $(median_wall_cpu_ms "$tavrine" compile "$work/all/main.tvn" -o "$work/all.tvnc")"
echo "test over their $(ls "$work/tests" | wc -l) test modules:              $(median_wall_cpu_ms "$tavrine" test "$work/tests")"
for units in 10 100 250; do
  program=$(markdown_program $units)
  printf 'exec of a Markdown render of %4d lines:     %s\n' $((units * 8)) "$(median_wall_cpu_ms "$tavrine" exec "$program")"
done
