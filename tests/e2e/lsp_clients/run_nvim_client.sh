#!/usr/bin/env bash
# Neovim's built-in client against the built server: TAVRINE_BIN.
# Exit 77 (skipped) without nvim.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v nvim >/dev/null; then
  echo "skipped: nvim is not installed" >&2
  exit 77
fi
root="$(mktemp -d "${TMPDIR:-/tmp}/tavrine-lsp-nvim-XXXXXX")"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/lib"
printf 'use "lib/shapes"\n\n\ndef total [xs]\n  let n (shapes.area 2)\n  + n 1\n\ndef broken []\n  (\n' >"$root/main.tvn"
printf 'record Vec3\n  x: Float\n\n\ndef area [r]\n  * r r\n\ndef twice [r]\n  + (area r) (area r)\n' >"$root/lib/shapes.tvn"
export TAVRINE_BIN="$1" TAVRINE_ROOT="$root"
# No user configuration, no swap files; the script ends Neovim itself.
HOME="$root" XDG_CONFIG_HOME="$root/.config" XDG_STATE_HOME="$root/.state" XDG_DATA_HOME="$root/.data" \
  timeout 60 nvim --headless --clean -n -c "luafile $here/nvim_client.lua" </dev/null
