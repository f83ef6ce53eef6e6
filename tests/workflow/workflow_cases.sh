#!/usr/bin/env bash
# Runs the shard workflow (workflow/Snakefile) on small fixtures and compares each merged result
# with the one-machine run of the same options, byte for byte.
#
#   workflow_cases.sh SOURCE_DIR DORV_BINARY [WORK_DIR]
#
# DORV_WORKFLOW_MODE=local (the default) runs the jobs with `snakemake --cores 4`; =slurm submits
# them through the workflow's Slurm profile (sbatch; SLURM_CONF must point at a running cluster,
# tests/cluster/slurm_test.sh sets one up) and checks that every shard and the merge went through
# the scheduler.  Exit status 0 when every case matches, 1 otherwise (a difference is shown), 77
# (skipped) when snakemake is not installed.
set -uo pipefail

src=${1:?usage: workflow_cases.sh SOURCE_DIR DORV_BINARY [WORK_DIR]}
dorv=${2:?usage: workflow_cases.sh SOURCE_DIR DORV_BINARY [WORK_DIR]}
src=$(cd "$src" && pwd)
dorv=$(cd "$(dirname "$dorv")" && pwd)/$(basename "$dorv")
mode=${DORV_WORKFLOW_MODE:-local}
data="$src/tests/data"

command -v snakemake >/dev/null 2>&1 || {
  echo "SKIPPED: snakemake is not installed (apt-get install snakemake)"
  exit 77
}

if [ -n "${3:-}" ]; then
  work=$3
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/dorv-workflow-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

fmt_costs="-C 5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5 -L 0.1,0.5 -E 1e-5"

# name | first file | second file (- for a self-comparison) | shards | dorv options
# Together the cases write all six formats: multi-record self-comparisons (shards_ce_like.fa holds
# seven records, threads_pieces.fa nine), a single-record self-comparison with more shards than it
# has tasks, pairs of multi-record files, and one shard.
cases_local=(
  "self_ce_like_d1|shards_ce_like.fa|-|7|-d 1"
  "self_pieces_d2|threads_pieces.fa|-|3|-d 2"
  "self_single_d0|determinism_chr22_slice.fa|-|7|-d 0 -E 1e-3"
  "pair_ce_like_pieces_d3|shards_ce_like.fa|threads_pieces.fa|2|-d 3"
  "pair_pieces_chr22_d4|threads_pieces.fa|determinism_chr22_slice.fa|7|-d 4 -E 1e-2"
  "pair_pieces_chr22_one_shard|threads_pieces.fa|determinism_chr22_slice.fa|1|-d 3 -r 1"
  "pair_fmt_d5|fmt_query.fa|fmt_subject.fa|2|-d 5 $fmt_costs"
)
# Through the scheduler: fewer cases (each job waits for Slurm), both kinds of run.
cases_slurm=(
  "slurm_self_ce_like_d2|shards_ce_like.fa|-|3|-d 2"
  "slurm_pair_pieces_chr22_d1|threads_pieces.fa|determinism_chr22_slice.fa|4|-d 1 -E 1e-2"
)

cores=$(nproc 2>/dev/null || echo 2)
threads=2
[ "$cores" -lt 2 ] && threads=1

# Writes a configuration file for the workflow: NAME FIRST SECOND SHARDS OPTIONS
write_config() {
  local dir=$1 first=$2 second=$3 shards=$4 options=$5
  {
    echo "first: \"$data/$first\""
    if [ "$second" = - ]; then echo 'second: ""'; else echo "second: \"$data/$second\""; fi
    echo "options: \"$options\""
    echo "shards: $shards"
    echo "threads: $threads"
    echo "mem_mb: 500"
    echo "dorv: \"$dorv\""
    echo "output: \"$dir/merged.out\""
    echo "partials: \"$dir/partials\""
  } >"$dir/config.yaml"
}

# On Slurm through the workflow's profile, or (submit=cluster) with the plain sbatch line that
# workflow/README.md gives for Snakemake's own cluster options.
submit=profile
run_snakemake() {
  local dir=$1
  shift
  if [ "$mode" = slurm ] && [ "$submit" = cluster ]; then
    timeout --foreground -k 20 600 snakemake -s "$src/workflow/Snakefile" --directory "$dir" --configfile "$dir/config.yaml" \
      --jobs 8 --latency-wait 60 \
      --cluster "sbatch --cpus-per-task={threads} --mem={resources.mem_mb} --job-name=dorv-{rule}" "$@"
  elif [ "$mode" = slurm ]; then
    timeout --foreground -k 20 600 snakemake -s "$src/workflow/Snakefile" --directory "$dir" --configfile "$dir/config.yaml" \
      --profile "$src/workflow/profiles/slurm" --jobs 8 "$@"
  else
    timeout --foreground -k 20 300 snakemake -s "$src/workflow/Snakefile" --directory "$dir" --configfile "$dir/config.yaml" \
      --cores 4 "$@"
  fi
}

failures=0
report_failure() {
  echo "FAIL $1: $2"
  failures=$((failures + 1))
}

run_case() {
  local name first second shards options
  IFS='|' read -r name first second shards options <<<"$1"
  local dir="$work/$name"
  rm -rf "$dir"
  mkdir -p "$dir"
  write_config "$dir" "$first" "$second" "$shards" "$options"

  local files=("$data/$first")
  [ "$second" = - ] || files+=("$data/$second")
  # shellcheck disable=SC2086
  "$dorv" $options "${files[@]}" >"$dir/one_machine.out" 2>"$dir/one_machine.err"
  local status=$?
  if [ "$status" -ne 0 ]; then
    report_failure "$name" "the one-machine run gave status $status"
    cat "$dir/one_machine.err"
    return
  fi
  if [ ! -s "$dir/one_machine.out" ]; then
    report_failure "$name" "the one-machine run wrote nothing (the case shows nothing)"
    return
  fi

  if ! run_snakemake "$dir" >"$dir/snakemake.log" 2>&1; then
    report_failure "$name" "snakemake failed"
    tail -n 40 "$dir/snakemake.log"
    for log in "$dir"/partials/*.log "$dir"/slurm-logs/*.out; do
      [ -s "$log" ] && { echo "---- $log"; tail -n 20 "$log"; }
    done
    return
  fi
  if ! cmp -s "$dir/one_machine.out" "$dir/merged.out"; then
    report_failure "$name" "the merged output of $shards shards differs from the one-machine run"
    diff "$dir/one_machine.out" "$dir/merged.out" | head -n 20
    return
  fi
  local k
  for k in $(seq 1 "$shards"); do
    [ -s "$dir/partials/shard-$k-of-$shards.part" ] ||
      { report_failure "$name" "no partial file for shard $k of $shards"; return; }
  done
  if [ "$mode" = slurm ]; then
    # Every job went through the scheduler: Slurm knows the shards and the merge by name.
    local jobs_seen
    jobs_seen=$(scontrol -o show job 2>/dev/null | grep -c "WorkDir=$dir ")
    local want=$((shards + 1))
    [ "$jobs_seen" -eq "$want" ] ||
      { report_failure "$name" "Slurm ran $jobs_seen jobs in $dir, not $want (shards and merge)"; return; }
    scontrol -o show job 2>/dev/null | grep "WorkDir=$dir " | grep -v 'JobState=COMPLETED' &&
      { report_failure "$name" "a Slurm job did not complete"; return; }
    scontrol -o show job 2>/dev/null | grep "WorkDir=$dir " | grep 'JobName=dorv-dorv_shard' |
      grep -v "NumCPUs=$threads " &&
      { report_failure "$name" "a shard did not get $threads CPUs"; return; }
  fi
  echo "ok   $name ($shards shards, $(wc -l <"$dir/merged.out") lines)"
}

# A shard that fails fails the workflow (on Slurm too, where the status script tells Snakemake the
# job failed instead of leaving it waiting) and no merged output appears.
failing_shard() {
  local dir="$work/failing_shard"
  rm -rf "$dir"
  mkdir -p "$dir"
  write_config "$dir" threads_pieces.fa - 2 "-d 2"
  if run_snakemake "$dir" --config dorv=false >"$dir/snakemake.log" 2>&1; then
    report_failure failing_shard "snakemake succeeded with shards that fail"
  elif [ -e "$dir/merged.out" ]; then
    report_failure failing_shard "a merged output appeared although the shards failed"
  elif ! grep -q "Error in rule dorv_shard" "$dir/snakemake.log"; then
    report_failure failing_shard "snakemake did not name the failed rule"
    tail -n 20 "$dir/snakemake.log"
  else
    echo "ok   failing_shard"
  fi
}

if [ "$mode" = slurm ]; then
  for c in "${cases_slurm[@]}"; do run_case "$c"; done
  failing_shard
  submit=cluster
  run_case "slurm_plain_cluster_pair_fmt_d1|fmt_query.fa|fmt_subject.fa|2|-d 1 $fmt_costs"
  submit=profile
else
  failing_shard
  for c in "${cases_local[@]}"; do run_case "$c"; done

  # A setting the workflow cannot use is refused before any job runs, with a message naming it.
  dir="$work/bad_settings"
  mkdir -p "$dir"
  for bad in "shards=0|'shards' must be a whole number of at least 1, not 0" \
             "threads=two|'threads' must be a whole number of at least 1, not 'two'" \
             "first=|the setting 'first' is missing" \
             "options=--threads 3|'--threads' cannot be among the options"; do
    setting=${bad%%|*}
    message=${bad#*|}
    write_config "$dir" threads_pieces.fa - 2 "-d 2"
    if run_snakemake "$dir" --config "$setting" >"$dir/snakemake.log" 2>&1; then
      report_failure bad_settings "snakemake accepted $setting"
    elif ! grep -qF "dorv workflow: $message" "$dir/snakemake.log"; then
      report_failure bad_settings "no message \"$message\" for $setting"
      cat "$dir/snakemake.log"
    elif [ -e "$dir/partials" ]; then
      report_failure bad_settings "a job ran with $setting"
    else
      echo "ok   bad_settings $setting"
    fi
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed (work folder: $work)"
  exit 1
fi
exit 0
