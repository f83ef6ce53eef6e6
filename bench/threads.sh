#!/bin/bash
# Thread sweep: wall time, CPU time and peak memory of dorv at several --threads values on the
# reference inputs, with the speed-up against one thread (medians of RUNS runs).
#
#   bench/threads.sh [DORV_BINARY] [DATA_DIR] [RUNS] [THREADS...]
#
# DORV_BINARY defaults to build/dorv, DATA_DIR to ../shared/data, RUNS to 3, THREADS to
# "1 2 4 8 15".  Results go to /dev/null.  Multi-record pairs are made from the shared data in a
# temporary folder: chr22_20-21M.fa cut into 100 kb records, against ce.fa's records and the reverse.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
dorv="${1:-$root/build/dorv}"
data="${2:-$root/../shared/data}"
runs="${3:-3}"
shift 3 2>/dev/null || shift $#
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(1 2 4 8 15)
[ -x "$dorv" ] || { echo "no dorv binary at $dorv" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package: time)" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
awk '/^>/ { next } { s = s $0 } END { n = 0; for (i = 1; i <= length(s); i += 100000) { printf(">chr22_piece%d\n", ++n); for (j = i; j < i + 100000 && j <= length(s); j += 60) print substr(s, j, (j + 60 <= i + 100000 ? 60 : i + 100000 - j)) } }' \
  "$data/chr22_20-21M.fa" > "$tmp/chr22_100k.fa"

cases=(
  "mito human/mouse|$data/humanMito.fa $data/mouseMito.fa"
  "ce self|$data/ce.fa"
  "chr22_20-21M self|$data/chr22_20-21M.fa"
  "ce vs chr22 100kb|$data/ce.fa $tmp/chr22_100k.fa"
  "chr22 100kb vs ce|$tmp/chr22_100k.fa $data/ce.fa"
  "contigs vs DH1|-E 1e-5 $data/mg1655_contigs.fasta.gz $data/DH1.fasta.gz"
)

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-20s %8s %9s %9s %10s %9s\n' "input" "threads" "wall s" "cpu s" "peak MiB" "speed-up"
for c in "${cases[@]}"; do
  name="${c%%|*}"
  files="${c#*|}"
  base=""
  for n in "${threads[@]}"; do
    : > "$tmp/w"; : > "$tmp/c"; : > "$tmp/m"
    for ((i = 0; i < runs; i++)); do
      # shellcheck disable=SC2086
      /usr/bin/time -v "$dorv" --threads "$n" $files > /dev/null 2> "$tmp/err"
      awk -F': ' '/Elapsed \(wall clock\)/ {k = split($2, t, ":"); s = 0; for (j = 1; j <= k; j++) s = s * 60 + t[j]; print s}' "$tmp/err" >> "$tmp/w"
      awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {print u + s}' "$tmp/err" >> "$tmp/c"
      awk -F': ' '/Maximum resident/ {printf "%.1f\n", $2 / 1024}' "$tmp/err" >> "$tmp/m"
    done
    w=$(median < "$tmp/w"); cpu=$(median < "$tmp/c"); mem=$(median < "$tmp/m")
    [ -n "$base" ] || base="$w"
    printf '%-20s %8s %9.2f %9.2f %10s %8.2fx\n' "$name" "$n" "$w" "$cpu" "$mem" "$(awk -v a="$base" -v b="$w" 'BEGIN { print (b > 0 ? a / b : 0) }')"
  done
done
