#!/bin/bash
# Sweep of the record-parallel stages (the filter's statistics trace, the text of formats 1 and 5):
# whole runs at several stage-thread counts, medians of wall time, CPU time (user + system) and peak
# memory, and the speed-up of the wall time against one stage thread.  Runs are made one at a time,
# the thread counts taking turns within each round, so that all counts see the same machine load.
#
#   bench/stage_threads.sh [DORV_BINARY] [DATA_DIR] [RUNS] [THREADS...]
#
# Defaults: build/dorv, ../shared/data, 3 runs, thread counts 1 2 4 8 15.  The count is passed in
# DORV_STAGE_THREADS (the stage threads' setting until the program has a thread option).
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
dorv="${1:-$root/build/dorv}"
data="${2:-$root/../shared/data}"
runs="${3:-3}"
shift 3 2>/dev/null || shift $#
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(1 2 4 8 15)
tmp="$(mktemp)"
trap 'rm -f "$tmp" "$tmp.err"' EXIT

inputs=(
  "chr22 self -d 1|-d 1 $data/chr22_20-21M.fa"
  "chr22 self -d 2|-d 2 $data/chr22_20-21M.fa"
  "ce self -d 1|-d 1 $data/ce.fa"
)

for input in "${inputs[@]}"; do
  name="${input%%|*}"
  args="${input#*|}"
  for ((r = 0; r < runs; r++)); do
    for t in "${counts[@]}"; do
      # shellcheck disable=SC2086
      DORV_STAGE_THREADS="$t" /usr/bin/time -f "%e %U %S %M" -o "$tmp.err" "$dorv" $args > /dev/null 2> /dev/null
      printf '%s|%s|%s\n' "$name" "$t" "$(cat "$tmp.err")" >> "$tmp"
    done
  done
done

printf '%-16s %7s %9s %9s %10s %9s  %s\n' "input" "threads" "wall s" "CPU s" "peak MiB" "speed-up" "(all wall times)"
awk -F'|' '
  function median(list,    v, n, i, j, t) {
    n = split(list, v, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
    return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  {
    key = $1 "|" $2
    if (!(key in wall)) order[++n] = key
    split($3, f, " ")
    wall[key] = wall[key] " " f[1]; cpu[key] = cpu[key] " " (f[2] + f[3]); mem[key] = mem[key] " " (f[4] / 1024)
  }
  END {
    for (k = 1; k <= n; k++) {
      split(order[k], p, "|")
      w = median(wall[order[k]])
      if (p[2] == 1) base[p[1]] = w
      printf "%-16s %7s %9.2f %9.2f %10.1f %9.2f  (%s )\n", p[1], p[2], w, median(cpu[order[k]]), median(mem[order[k]]),
             (p[1] in base && w > 0) ? base[p[1]] / w : 0, wall[order[k]]
    }
  }' "$tmp"
