#!/usr/bin/env bash
# Requests per second and 99th-percentile latency of `tavrine serve` with a
# hello application beside a Node `http` hello (Python's http.server when
# there is no node), both on 127.0.0.1, measured by
# `wrk -t4 -c100 -d10s --latency` in three interleaved rounds. Prints each
# round, the medians and the ratios (tavrine over the other for requests/s,
# the other over tavrine for p99: above 1 means tavrine is ahead).
#   bench/serve_wrk.sh [BUILD_DIR] [ROUNDS] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
rounds=${2:-3}
seconds=${3:-10}
tavrine=$build/bin/tavrine
command -v wrk > /dev/null || { echo "serve_wrk.sh: wrk is not installed (scripts/install-deps installs it)" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/hello.tvn" <<'TVN'
use "std/server"

app Hello
  server
    main handle

def handle [request]
  server.text 200 "hello\n"
TVN

# Waits until the server on the port answers.
ready() {
  for _ in $(seq 1 200); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.05
  done
  echo "serve_wrk.sh: nothing answers on port $1" >&2
  exit 1
}

"$tavrine" serve "$work/hello.tvn" --listen 127.0.0.1:0 2> "$work/tavrine.err" &
pids+=($!)
for _ in $(seq 1 200); do grep -q listening "$work/tavrine.err" && break; sleep 0.05; done
tavrine_port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/tavrine.err")
ready "$tavrine_port"

if command -v node > /dev/null; then
  other=node
  cat > "$work/hello.js" <<'JS'
const http = require("http");
const server = http.createServer((req, res) => {
  res.writeHead(200, {"content-type": "text/plain; charset=utf-8"});
  res.end("hello\n");
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
  node "$work/hello.js" > "$work/other.port" &
else
  other=python3
  cat > "$work/hello.py" <<'PY'
import http.server, sys
class Hello(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        body = b"hello\n"
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hello)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
  /usr/bin/python3 "$work/hello.py" > "$work/other.port" &
fi
pids+=($!)
for _ in $(seq 1 200); do [ -s "$work/other.port" ] && break; sleep 0.05; done
other_port=$(head -1 "$work/other.port")
ready "$other_port"

# "requests/s p99-in-ms" of one wrk run.
measure() {
  wrk -t4 -c100 -d"${seconds}s" --latency "http://127.0.0.1:$1/" > "$work/wrk.out"
  local rps p99
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$work/wrk.out")
  p99=$(awk '$1 == "99%" {v = $2; if (v ~ /us$/) {sub(/us$/, "", v); v /= 1000} else if (v ~ /ms$/) {sub(/ms$/, "", v)} else if (v ~ /s$/) {sub(/s$/, "", v); v *= 1000}; print v}' "$work/wrk.out")
  echo "$rps $p99"
}

median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

: > "$work/tavrine.rounds"
: > "$work/other.rounds"
for round in $(seq 1 "$rounds"); do
  t=$(measure "$tavrine_port")
  o=$(measure "$other_port")
  echo "round $round: tavrine $t   $other $o   (requests/s p99-ms)"
  echo "$t" >> "$work/tavrine.rounds"
  echo "$o" >> "$work/other.rounds"
done
t_rps=$(cut -d' ' -f1 "$work/tavrine.rounds" | median)
t_p99=$(cut -d' ' -f2 "$work/tavrine.rounds" | median)
o_rps=$(cut -d' ' -f1 "$work/other.rounds" | median)
o_p99=$(cut -d' ' -f2 "$work/other.rounds" | median)
echo "median tavrine: $t_rps requests/s, p99 $t_p99 ms"
echo "median $other: $o_rps requests/s, p99 $o_p99 ms"
awk -v a="$t_rps" -v b="$o_rps" -v c="$t_p99" -v d="$o_p99" \
  'BEGIN {printf "ratio requests/s tavrine/other %.2f (target >= 1); p99 other/tavrine %.2f (target >= 1)\n", a / b, d / c}'
