#!/bin/bash
# Whole-run benchmark as medians: runs bench/runs.sh with one run per input, RUNS times, and prints
# the median wall, user and system time and peak memory of each input (with every wall time).
#
#   bench/runs_median.sh [DORV_BINARY] [DATA_DIR] [RUNS]
#
# Same defaults and inputs as bench/runs.sh (RUNS defaults to 5; DORV_BENCH_NO_GENOMES=1 leaves out
# the E. coli pair).  Two binaries compared in one session are
# best run alternately (for example: for r in 1 2 3 4 5; do ... old ...; ... new ...; done).
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
dorv="${1:-$root/build/dorv}"
data="${2:-$root/../shared/data}"
runs="${3:-5}"
tmp="$(mktemp)"
trap 'rm -f "$tmp"' EXIT
for ((i = 0; i < runs; i++)); do "$root/bench/runs.sh" "$dorv" "$data" 1 | tail -n +2 >> "$tmp" || exit 1; done
printf '%-20s %9s %9s %9s %10s  %s\n' "input" "wall s" "user s" "sys s" "peak MiB" "(all wall times)"
awk '
  function median(list, n,    v, i, j, t) {
    n = split(list, v, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
    return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  {
    name = substr($0, 1, 20); sub(/ +$/, "", name)
    split(substr($0, 21), f, " ")
    if (!(name in wall)) order[++n] = name
    wall[name] = wall[name] " " f[1]; user[name] = user[name] " " f[2]
    sys[name] = sys[name] " " f[3]; mem[name] = mem[name] " " f[4]
  }
  END {
    for (k = 1; k <= n; k++) {
      m = order[k]
      printf "%-20s %9.2f %9.2f %9.2f %10.1f  (%s )\n", m, median(wall[m]), median(user[m]), median(sys[m]), median(mem[m]), wall[m]
    }
  }' "$tmp"
