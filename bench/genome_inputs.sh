#!/bin/bash
# Writes the bacterial genome pair of the benchmarks into a folder as plain FASTA: E. coli K-12
# MG1655 and E. coli DH1, whole (MG1655-K12.fa, DH1.fa) and their first 1 Mb (MG1655-K12_1M.fa,
# DH1_1M.fa: the header line and the first 1,000,000 letters).  The shared data folder ships the
# genomes gzipped; the peers read plain FASTA only, and dorv reads both.
#
#   bench/genome_inputs.sh OUT_DIR [DATA_DIR]
#
# DATA_DIR defaults to ../shared/data (relative to the project root).  Files already present in
# OUT_DIR are kept.  Exits 1 when the gzipped genomes are missing.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: genome_inputs.sh OUT_DIR [DATA_DIR]}"
data="${2:-$root/../shared/data}"
mkdir -p "$out"
for g in MG1655-K12 DH1; do
  src="$data/$g.fasta.gz"
  [ -f "$src" ] || { echo "missing $src" >&2; exit 1; }
  [ -s "$out/$g.fa" ] || gzip -dc "$src" > "$out/$g.fa"
  [ -s "$out/${g}_1M.fa" ] || awk -v n=1000000 '
    /^>/ { if (!seen) { print; seen = 1; next } else exit }
    {
      if (left == "") left = n
      if (left <= 0) exit
      line = substr($0, 1, left); print line; left -= length(line)
    }' "$out/$g.fa" > "$out/${g}_1M.fa"
done
