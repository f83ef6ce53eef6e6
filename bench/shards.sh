#!/bin/bash
# Shards on one machine, a stand-in for N machines: wall time of the run in one process against N
# shards run at once with --threads split between them (N = 1, 2, 4, 8 by default), the merge's own
# wall time and peak memory, the partial files' total size against the size of the format -d 2
# output, and whether the merged output is the one-process output byte for byte.
#
#   bench/shards.sh [DORV_BINARY] [DATA_DIR] [THREADS] [SHARDS...]
#
# DORV_BINARY defaults to build/dorv, DATA_DIR to ../shared/data, THREADS (the machine's share) to
# the processors available; each of the N shards gets THREADS / N threads (at least 1).  One run of
# each; the machine is shared, so compare figures taken side by side.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
dorv="${1:-$root/build/dorv}"
data="${2:-$root/../shared/data}"
threads="${3:-$(nproc 2>/dev/null || echo 2)}"
shift 3 2>/dev/null || shift $#
shards=("$@")
[ ${#shards[@]} -gt 0 ] || shards=(1 2 4 8)
[ -x "$dorv" ] || { echo "no dorv binary at $dorv" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package: time)" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# ce.fa: one 1 Mb record and six short ones; the contigs: 156 query chunks against one genome.
cases=(
  "ce self|$data/ce.fa"
  "contigs vs DH1|-E 1e-5 $data/mg1655_contigs.fasta.gz $data/DH1.fasta.gz"
)

wall() { awk -F': ' '/Elapsed \(wall clock\)/ {k = split($2, t, ":"); s = 0; for (j = 1; j <= k; j++) s = s * 60 + t[j]; print s}' "$1"; }
peak() { awk -F': ' '/Maximum resident/ {printf "%.1f", $2 / 1024}' "$1"; }

printf '%-18s %6s %8s %9s %8s %10s %11s %11s %5s\n' "input" "shards" "threads" "wall s" "merge s" "merge MiB" "partial MB" "-d 2 MB" "same"
for c in "${cases[@]}"; do
  name="${c%%|*}"
  files="${c#*|}"
  # shellcheck disable=SC2086
  /usr/bin/time -v "$dorv" -d 2 --threads "$threads" $files > "$tmp/one" 2> "$tmp/one.err"
  printf '%-18s %6s %8s %9.2f %8s %10s %11s %11.1f %5s\n' "$name" "-" "$threads" "$(wall "$tmp/one.err")" "-" "-" "-" \
    "$(awk -v b="$(stat -c %s "$tmp/one")" 'BEGIN { print b / 1e6 }')" "-"
  for n in "${shards[@]}"; do
    per=$((threads / n)); [ "$per" -ge 1 ] || per=1
    rm -f "$tmp"/part.*
    start=$(date +%s.%N)
    for ((k = 1; k <= n; k++)); do
      # shellcheck disable=SC2086
      "$dorv" --threads "$per" --shard "$k/$n" --partial "$tmp/part.$k" $files 2> /dev/null &
    done
    wait
    end=$(date +%s.%N)
    merge=()
    for ((k = 1; k <= n; k++)); do merge+=(--merge "$tmp/part.$k"); done
    # shellcheck disable=SC2086
    /usr/bin/time -v "$dorv" -d 2 "${merge[@]}" $files > "$tmp/merged" 2> "$tmp/merge.err"
    same=no; cmp -s "$tmp/one" "$tmp/merged" && same=yes
    printf '%-18s %6s %8s %9.2f %8.2f %10s %11.1f %11s %5s\n' "$name" "$n" "$per" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
      "$(wall "$tmp/merge.err")" "$(peak "$tmp/merge.err")" "$(du -cb "$tmp"/part.* | awk 'END { print $1 / 1e6 }')" "" "$same"
  done
done
