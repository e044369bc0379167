#!/usr/bin/env bash
# The node client over large documents against the built server: BUILD_DIR TAVRINE_BIN.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
target="$1/lsp-clients"
"$here/setup.sh" "$target" || exit $?
cd "$target"
exec node "$here/large_documents.mjs" "$2"
