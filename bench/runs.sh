#!/bin/bash
# Whole-run benchmark: wall time, CPU time and peak memory of dorv on the reference inputs.
#
#   bench/runs.sh [DORV_BINARY] [DATA_DIR] [RUNS]
#
# DORV_BINARY defaults to build/dorv, DATA_DIR to ../shared/data (both relative to the project
# root), RUNS (default 3) is the number of runs per input; the best wall time is reported with the
# CPU time and peak resident memory of that run, as measured by /usr/bin/time -v.  Results go to
# /dev/null; the scan counters of the run report are shown so that a change of results is seen.
# The E. coli pair MG1655 against DH1 runs whole and as the first 1 Mb of each (bench/genome_inputs.sh);
# set DORV_BENCH_NO_GENOMES=1 to leave it out.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
dorv="${1:-$root/build/dorv}"
data="${2:-$root/../shared/data}"
runs="${3:-3}"

if [ ! -x "$dorv" ]; then
  echo "no dorv binary at $dorv (build it first or pass its path)" >&2
  exit 1
fi
if [ ! -x /usr/bin/time ]; then
  echo "/usr/bin/time is needed (Debian package: time)" >&2
  exit 1
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

cases=(
  "mito human/mouse|$data/humanMito.fa $data/mouseMito.fa"
  "chr22_20-21M self|$data/chr22_20-21M.fa"
  "ce self|$data/ce.fa"
)
# The bacterial pair, whole and as its first 1 Mb (made in the temporary folder); left out with
# DORV_BENCH_NO_GENOMES=1, since the whole pair takes tens of seconds a run.
if [ "${DORV_BENCH_NO_GENOMES:-0}" != 1 ] && "$root/bench/genome_inputs.sh" "$tmp/genomes" "$data"; then
  cases+=(
    "MG1655/DH1 1 Mb|$tmp/genomes/MG1655-K12_1M.fa $tmp/genomes/DH1_1M.fa"
    "MG1655/DH1|$tmp/genomes/MG1655-K12.fa $tmp/genomes/DH1.fa"
  )
fi

printf '%-20s %9s %9s %9s %10s  %s\n' "input" "wall s" "user s" "sys s" "peak MiB" "single hits / chains / alignments"
for c in "${cases[@]}"; do
  name="${c%%|*}"
  files="${c#*|}"
  best=""
  for ((i = 0; i < runs; i++)); do
    # shellcheck disable=SC2086
    /usr/bin/time -v "$dorv" $files > /dev/null 2> "$tmp/err"
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (k = 1; k <= n; k++) s = s * 60 + t[k]; print s}' "$tmp/err")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best="$wall"
      cp "$tmp/err" "$tmp/best"
    fi
  done
  user=$(awk -F': ' '/User time/ {print $2}' "$tmp/best")
  sys=$(awk -F': ' '/System time/ {print $2}' "$tmp/best")
  rss=$(awk -F': ' '/Maximum resident/ {printf "%.1f", $2 / 1024}' "$tmp/best")
  # The last field of a counter line is its total; a wide total is glued to its "total:" label.
  counts=$(awk 'function total() { v = $NF; sub(/^total:/, "", v); return v }
    /# single hit  / && !h {h = total()} /# chains built/ && !c {c = total()} /# align. detected/ && !a {a = total()}
    END {print h " / " c " / " a}' "$tmp/best")
  printf '%-20s %9.2f %9.2f %9.2f %10s  %s\n' "$name" "$best" "$user" "$sys" "$rss" "$counts"
done
