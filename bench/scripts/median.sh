# Sourced by the timing scripts. `median_ms COMMAND...` prints the median
# wall time in milliseconds of $runs runs of the command (its output and
# status ignored); `median_wall_cpu_ms COMMAND...` prints the median wall
# time and the median CPU time (user plus system) of the runs, which a
# machine shared with other work disturbs less.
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

median_wall_cpu_ms() {
  local lines=() TIMEFORMAT='%3R %3U %3S'
  for _ in $(seq "$runs"); do
    lines+=("$( { time "$@" > /dev/null 2>&1; } 2>&1 )")
  done
  printf '%s\n' "${lines[@]}" | awk '
    { wall[NR] = $1 * 1000; cpu[NR] = ($2 + $3) * 1000 }
    END {
      n = NR; m = int((n + 1) / 2)
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) {
        if (wall[j] < wall[i]) { t = wall[i]; wall[i] = wall[j]; wall[j] = t }
        if (cpu[j] < cpu[i]) { t = cpu[i]; cpu[i] = cpu[j]; cpu[j] = t }
      }
      printf "wall %.0f ms, cpu %.0f ms\n", wall[m], cpu[m]
    }'
}
