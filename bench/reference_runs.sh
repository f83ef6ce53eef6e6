#!/bin/bash
# Reference runs: a fixed list of real runs on the shared data, each reduced to the checksums of its
# standard output, of its standard error without the time lines, and its exit status.  A change that
# touches the search, the statistics or the output must leave every line of the list as recorded.
#
#   bench/reference_runs.sh [--record] [--quick] [--jobs N] [--dorv BINARY] [--data DIR] [-- EXTRA...]
#
#   (no flag)     run the list and compare with bench/reference_runs.sums; exit 1 on any difference
#   --record      run the list and write bench/reference_runs.sums
#   --quick       leave out the runs marked slow (the whole-genome pair)
#   --jobs N      runs at a time (default: the number of processors)
#   --dorv, --data  the binary (default build/dorv) and the data folder (default ../shared/data)
#   -- EXTRA...   options appended to every run (for example: -- --threads 8); the checksums must
#                 not change with them
#
# Standard error is compared without its time lines ("cpu-time" and "real-time spent"), with the
# progress marks gathered into their count, and as a sorted list of its non-empty lines: the strand
# workers print their marks and their "-O" threshold messages as they go, so the interleaving of
# those lines (and which line a mark lands on) depends on timing while their content and number do
# not.  A difference prints the run's name and command line.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
dorv="$root/build/dorv"
data="$root/../shared/data"
sums="$root/bench/reference_runs.sums"
record=0
quick=0
jobs="$(nproc 2>/dev/null || echo 2)"
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --record) record=1 ;;
    --quick) quick=1 ;;
    --jobs) jobs="$2"; shift ;;
    --dorv) dorv="$2"; shift ;;
    --data) data="$2"; shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
[ -x "$dorv" ] || { echo "no dorv binary at $dorv (build it first or pass --dorv)" >&2; exit 2; }
[ -d "$data" ] || { echo "no data folder at $data (pass --data)" >&2; exit 2; }
dorv="$(realpath "$dorv")"
data="$(realpath "$data")"

# name|options and files (files relative to the data folder, written $D/)|slow
runs=(
  "mito-d0|-d 0 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-d1|-d 1 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-d2|-d 2 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-d3|-d 3 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-d4|-d 4 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-d5|-d 5 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-r0|-r 0 -d 1 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-r1|-r 1 -d 1 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-c1|-c 1 -d 2 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-M0|-M 0 -d 2 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-M1|-M 1 -d 1 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-M2|-M 2 -d 2 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-M4|-M 4 -d 2 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-C16|-C 5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5 -d 1 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-C2-G-X|-C 3,-2 -G -10,-2 -X 40 -d 2 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-L-E|-L 0.2,0.1 -E 1e-3 -d 1 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-p|-p '##@#-#@##-##@#,#@#--##-#-@##' -d 2 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-p1|-p '###########,#@#@#@#@#@#@#@' -c 1 -d 0 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-mai|-m 30 -a 10 -i 12 -d 2 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-e-t|-e 4.2 -t 0.00001 -d 3 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-w0|-w 0 -d 2 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-W|-W 16,256 -w 4 -d 1 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-O5|-O 5 -d 2 \$D/humanMito.fa \$D/mouseMito.fa|"
  "mito-O4-cut|-O 4 -d 1 \$D/humanMito.fa \$D/mouseMito.fa|"
  "lambda-contigs-O20-cut|-O 20 -d 4 \$D/lambda.fa \$D/mg1655_contigs.fasta.gz|"
  "mt-orang-d1|-d 1 \$D/MT-human.fa \$D/MT-orang.fa|"
  "mt-orang-d5|-d 5 \$D/MT-human.fa \$D/MT-orang.fa|"
  "lambda-self-d1|-d 1 \$D/lambda.fa|"
  "lambda-self-T|-T 0 -d 2 \$D/lambda.fa|"
  "lambda-self-l|-l -r 0 -d 2 \$D/lambda.fa|"
  "lambda-contigs-d2|-d 2 \$D/lambda.fa \$D/mg1655_contigs.fasta.gz|"
  "contigs-lambda-d5|-d 5 \$D/mg1655_contigs.fasta.gz \$D/lambda.fa|"
  "chr22-self-d2|-d 2 \$D/chr22_20-21M.fa|"
  "chr22-self-d1-s0|-d 1 -s 0 \$D/chr22_20-21M.fa|"
  "chr22-self-d5-O|-d 5 -O 2000 \$D/chr22_20-21M.fa|"
  "chr22-self-r1-d4|-r 1 -d 4 \$D/chr22_20-21M.fa|"
  "ce-self-d2|-d 2 \$D/ce.fa|"
  "ce-self-d0-s45|-d 0 -s 45 \$D/ce.fa|"
  "ce-self-d4-s86|-d 4 -s 86 \$D/ce.fa|"
  "ce-self-d5-s13|-d 5 -s 13 \$D/ce.fa|"
  "ce-self-d3-O|-d 3 -O 1000 \$D/ce.fa|"
  "ce-self-S3-d1|-S 3 -d 1 \$D/ce.fa|"
  "ce-self-S7-d2-s62|-S 7 -d 2 -s 62 \$D/ce.fa|"
  "ce-chr22-d2|-d 2 \$D/ce.fa \$D/chr22_20-21M.fa|"
  "ce-chr22-d1-s28|-d 1 -s 28 \$D/ce.fa \$D/chr22_20-21M.fa|"
  "ce-chr22-d1-s31|-d 2 -s 31 \$D/ce.fa \$D/chr22_20-21M.fa|"
  "ce-chr22-d2-s57|-d 2 -s 57 \$D/ce.fa \$D/chr22_20-21M.fa|"
  "chr22-ce-d2-S1|-S 1 -d 2 \$D/chr22_20-21M.fa \$D/ce.fa|"
  "ecoli-d2|-d 2 -E 1e-5 \$D/MG1655-K12.fasta.gz \$D/DH1.fasta.gz|slow"
  "contigs-dh1-d2|-d 2 -E 1e-5 \$D/mg1655_contigs.fasta.gz \$D/DH1.fasta.gz|slow"
)

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Each run starts in the data folder and names its files relatively (the run report prints the
# names), so that the checksums do not depend on where the project or the data lie.
one_run() {  # name, command line with $D
  local name="$1" cmd="$2" D="."
  local args rc
  eval "args=($cmd)"
  (cd "$data" && exec "$dorv" "${args[@]}" "${extra[@]}") > "$tmp/$name.out" 2> "$tmp/$name.err" < /dev/null
  rc=$?
  local o e
  o=$(sha256sum < "$tmp/$name.out" | cut -c1-16)
  e=$(grep -v -E 'cpu-time|real-time spent' "$tmp/$name.err" \
        | awk '{ if (match($0, /^\.+/)) { marks += RLENGTH; $0 = substr($0, RLENGTH + 1) } if ($0 != "") print } END { print "marks " marks + 0 }' \
        | LC_ALL=C sort | sha256sum | cut -c1-16)
  printf '%s %s %s %s\n' "$name" "$o" "$e" "$rc" > "$tmp/$name.sum"
}

list="$tmp/list"
: > "$list"
for r in "${runs[@]}"; do
  IFS='|' read -r name cmd slow <<< "$r"
  if [ "$quick" = 1 ] && [ "$slow" = slow ]; then continue; fi
  printf '%s\t%s\t%s\n' "$([ "$slow" = slow ] && echo 0 || echo 1)" "$name" "$cmd" >> "$list"
done

# Slow runs first so the pool finishes together.
running=0
while IFS=$'\t' read -r _ name cmd; do
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  one_run "$name" "$cmd" &
  running=$((running + 1))
done < <(sort -s -k1,1n "$list")
wait

out="$tmp/all.sums"
while IFS=$'\t' read -r _ name cmd; do cat "$tmp/$name.sum"; done < "$list" > "$out"

if [ "$record" = 1 ]; then
  {
    echo "# name stdout-sha256/16 stderr-sha256/16 (time lines out, marks counted, lines sorted) exit-status"
    cat "$out"
  } > "$sums"
  echo "recorded $(wc -l < "$out") runs in $sums"
  exit 0
fi

status=0
n=0
while read -r name o e rc; do
  n=$((n + 1))
  want=$(awk -v n="$name" '$1 == n' "$sums")
  if [ -z "$want" ]; then
    echo "NEW   $name $o $e $rc (not in $sums)"
    status=1
  elif [ "$want" != "$name $o $e $rc" ]; then
    cmd=$(awk -F'\t' -v n="$name" '$2 == n { print $3 }' "$list")
    echo "DIFF  $name: got $o $e $rc, recorded ${want#* }   [$cmd]"
    status=1
  fi
done < "$out"
if [ "$status" = 0 ]; then echo "all $n reference runs identical"; fi
exit "$status"
