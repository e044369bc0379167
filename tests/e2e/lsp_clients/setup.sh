#!/usr/bin/env bash
# Installs the pinned client packages into DIRECTORY (under the build tree)
# with `npm ci`, once per lock: a stamp of the lock's digest says whether
# the installed tree is current. Exit 77 (skipped) without node or npm.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
target="$1"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "skipped: node and npm are not installed" >&2
  exit 77
fi
mkdir -p "$target"
digest="$(sha256sum "$here/package-lock.json" | cut -d' ' -f1)"
if [ -f "$target/.lock-digest" ] && [ "$(cat "$target/.lock-digest")" = "$digest" ] && [ -d "$target/node_modules" ]; then
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$target/"
# Concurrent test runs share the build tree: one installs at a time.
exec 9>"$target/.install-lock"
flock 9
(cd "$target" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
echo "$digest" >"$target/.lock-digest"
