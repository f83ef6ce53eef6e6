#!/usr/bin/env bash
# Runs the Snakemake workflow through a real Slurm scheduler: brings up a private one-node Slurm
# cluster on localhost (munged, slurmctld and slurmd as root, every state, spool, log and socket
# file under a temporary folder, the node described with this machine's real CPUs and memory),
# submits the shards and the merge with sbatch through the workflow's Slurm profile, waits for
# them and compares the merged results with the one-machine run, byte for byte
# (tests/workflow/workflow_cases.sh holds the cases).
#
#   slurm_test.sh SOURCE_DIR DORV_BINARY
#
# Exit status: 0 when every case matches, 1 on a difference or a failed job, 77 (reported as
# skipped by CTest) when this machine cannot run the daemons (not root, a package missing, a
# daemon that does not start): the reason is printed, the test never passes silently.  The daemons
# are stopped and the folder removed whatever happens, also when this script is killed: a guard
# process in a session of its own stops them once the script is gone.  Every wait has a deadline.
# DORV_REQUIRE_SLURM=1 (CI sets it) turns a skip into a failure, for machines that must run it.
# DORV_SLURM_KEEP=1 keeps the folder (configuration and daemon logs) for a post-mortem.
set -uo pipefail

SKIP=77
src=${1:?usage: slurm_test.sh SOURCE_DIR DORV_BINARY}
dorv=${2:?usage: slurm_test.sh SOURCE_DIR DORV_BINARY}
src=$(cd "$src" && pwd)

skip() {
  if [ "${DORV_REQUIRE_SLURM:-0}" = 1 ]; then
    echo "FAILED: the Slurm test cannot run on this machine, which must run it (DORV_REQUIRE_SLURM=1): $*"
    exit 1
  fi
  echo "SKIPPED: the Slurm test cannot run on this machine: $*"
  exit "$SKIP"
}
fail() {
  echo "FAILED: $*"
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "it must run as root to start munged, slurmctld and slurmd"
for cmd in munged mungekey munge unmunge slurmctld slurmd sbatch squeue scancel sinfo scontrol snakemake; do
  command -v "$cmd" >/dev/null 2>&1 || skip "$cmd is not installed (apt-get install slurm-wlm munge snakemake)"
done

top=$(mktemp -d /tmp/dorv-slurm-XXXXXX) || fail "cannot create a temporary folder"
chmod 0711 "$top"
mkdir -p "$top"/munge "$top"/state "$top"/spool "$top"/run "$top"/log "$top"/work
export SLURM_CONF="$top/slurm.conf"

pids=()
workflow_group=""

# Prints the daemon logs (the reason a daemon did not start or a job failed).
show_logs() {
  local f
  for f in "$top"/log/*.log; do
    [ -s "$f" ] || continue
    echo "---- $(basename "$f") (last lines)"
    tail -n 25 "$f"
  done
}

# Job steps left over (a slurmstepd whose slurmd was killed under it) and what they run: the
# slurmstepd processes whose environment names this cluster's configuration file, which is unique
# to this run, and their descendants, each ended by its process id.
kill_tree() {
  local child
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  kill -KILL "$1" 2>/dev/null
}
kill_leftover_steps() {
  local comm pid
  for comm in /proc/[0-9]*/comm; do
    [ "$(cat "$comm" 2>/dev/null)" = slurmstepd ] || continue
    pid=${comm#/proc/}
    pid=${pid%/comm}
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "SLURM_CONF=$SLURM_CONF" && kill_tree "$pid"
  done
  return 0
}
export -f kill_tree kill_leftover_steps

stop_daemons() {
  local pid i
  # Jobs first, so that no job step outlives its slurmd.
  if [ "${#pids[@]}" -ge 2 ] && kill -0 "${pids[1]}" 2>/dev/null; then
    local ids
    ids=$(timeout 10 squeue -h -o %i 2>/dev/null)
    if [ -n "$ids" ]; then
      # shellcheck disable=SC2086
      timeout 10 scancel $ids >/dev/null 2>&1
      for i in $(seq 1 20); do
        [ -z "$(timeout 5 squeue -h -o %i 2>/dev/null)" ] && break
        sleep 1
      done
    fi
  fi
  # slurmd, slurmctld, munged: in the reverse order of their start.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  pids=()
  kill_leftover_steps
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ -n "$workflow_group" ] && kill -0 "$workflow_group" 2>/dev/null; then
    kill -TERM -- "-$workflow_group" 2>/dev/null
    sleep 5
    kill -KILL -- "-$workflow_group" 2>/dev/null
  fi
  stop_daemons
  stop_guard
  if [ "${DORV_SLURM_KEEP:-0}" = 1 ]; then
    echo "kept $top"
  else
    rm -rf "$top"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'echo "interrupted: stopping the cluster"; exit 130' INT TERM HUP

# Two free TCP ports on localhost for slurmctld and slurmd (a port answers when something listens).
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
pick_port() {
  local p tries
  for tries in $(seq 1 200); do
    p=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    if port_free "$p" && [ "$p" != "${1:-}" ]; then
      echo "$p"
      return 0
    fi
  done
  return 1
}
ctld_port=$(pick_port) || skip "no free TCP port on localhost"
slurmd_port=$(pick_port "$ctld_port") || skip "no free TCP port on localhost"

# ---- munge: a fresh key, munged in the foreground on a socket of its own.
mungekey -c -k "$top/munge/munge.key" >/dev/null 2>&1 ||
  dd if=/dev/urandom of="$top/munge/munge.key" bs=1024 count=1 2>/dev/null || fail "cannot create a munge key"
chmod 0400 "$top/munge/munge.key"
munged -F --force -S "$top/munge/munge.socket" --key-file="$top/munge/munge.key" \
  --log-file="$top/log/munged.log" --pid-file="$top/run/munged.pid" \
  --seed-file="$top/munge/munged.seed" >>"$top/log/munged.log" 2>&1 &
pids+=($!)

# The guard: once this script is gone (even killed with SIGKILL), it ends the workflow run (its
# process group), cancels the jobs, stops the daemons started here and removes the folder.  It runs
# in a session of its own, and as a child of init rather than of this script, so that neither a
# signal to this script's process group nor the end of its process tree takes it too.
start_guard() {
  local list="${pids[*]}"
  stop_guard
  (setsid bash -c '
    parent=$1 top=$2 keep=$3 group=$4; shift 4
    while kill -0 "$parent" 2>/dev/null; do sleep 1; done
    if [ -n "$group" ]; then
      kill -TERM -- "-$group" 2>/dev/null && sleep 5
      kill -KILL -- "-$group" 2>/dev/null
    fi
    ids=$(timeout 10 squeue -h -o %i 2>/dev/null) && [ -n "$ids" ] && timeout 10 scancel $ids
    sleep 2
    for p in "$@"; do kill -TERM "$p" 2>/dev/null; done
    sleep 3
    for p in "$@"; do kill -KILL "$p" 2>/dev/null; done
    kill_leftover_steps
    [ "$keep" = 1 ] || rm -rf "$top"
  ' guard $$ "$top" "${DORV_SLURM_KEEP:-0}" "$workflow_group" $list </dev/null >/dev/null 2>&1 &
    echo $! >"$top/run/guard.pid")
}
stop_guard() {
  [ -s "$top/run/guard.pid" ] && kill -TERM "$(cat "$top/run/guard.pid")" 2>/dev/null
  rm -f "$top/run/guard.pid"
}
start_guard

for _ in $(seq 1 100); do
  [ -S "$top/munge/munge.socket" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
[ -S "$top/munge/munge.socket" ] || { show_logs; skip "munged did not start"; }
munge -n -S "$top/munge/munge.socket" 2>/dev/null | unmunge -S "$top/munge/munge.socket" >/dev/null 2>&1 ||
  { show_logs; skip "munged does not answer"; }

# ---- slurm.conf: this machine as the one node, with the CPUs and memory slurmd finds on it.
host=$(hostname -s 2>/dev/null || cut -d. -f1 /proc/sys/kernel/hostname)
node_line=$(slurmd -C 2>/dev/null | grep '^NodeName=') || skip "slurmd -C cannot describe this machine"
node_line=$(sed -e "s/^NodeName=[^ ]*/NodeName=$host/" <<<"$node_line")
# Jobs are bound to their CPUs (task/affinity) when this process may run on all of the node's CPUs;
# inside a CPU set smaller than the machine, binding would name CPUs outside it, so jobs run unbound.
node_cpus=$(sed -n 's/.*CPUs=\([0-9]*\).*/\1/p' <<<"$node_line")
task_plugin=task/affinity
if [ "$(nproc)" != "$node_cpus" ]; then
  task_plugin=task/none
  echo "this process may run on $(nproc) of the node's $node_cpus CPUs: jobs are not bound to CPUs"
fi
cat >"$SLURM_CONF" <<EOF
ClusterName=dorvtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$top/munge/munge.socket
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$top/state
SlurmdSpoolDir=$top/spool
SlurmctldPidFile=$top/run/slurmctld.pid
SlurmdPidFile=$top/run/slurmd.pid
SlurmctldLogFile=$top/log/slurmctld.log
SlurmdLogFile=$top/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=$task_plugin
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=600
KillWait=5
Waittime=0
MailProg=/bin/true
$node_line NodeAddr=127.0.0.1 NodeHostname=$host State=UNKNOWN
PartitionName=dorvtest Nodes=$host Default=YES MaxTime=30 State=UP
EOF

# ---- slurmctld and slurmd in the foreground (children of this script).
slurmctld -D -i -f "$SLURM_CONF" >>"$top/log/slurmctld.out" 2>&1 &
pids+=($!)
start_guard
for _ in $(seq 1 150); do
  timeout 5 scontrol ping 2>/dev/null | grep -q 'is UP' && break
  kill -0 "${pids[1]}" 2>/dev/null || break
  sleep 0.2
done
timeout 5 scontrol ping 2>/dev/null | grep -q 'is UP' ||
  { cat "$top/log/slurmctld.out" 2>/dev/null; show_logs; skip "slurmctld did not start"; }

slurmd -D -f "$SLURM_CONF" -N "$host" >>"$top/log/slurmd.out" 2>&1 &
pids+=($!)
start_guard
state=""
for _ in $(seq 1 150); do
  state=$(timeout 5 sinfo -h -n "$host" -o %T 2>/dev/null)
  case "$state" in idle|mixed|allocated) break ;; esac
  kill -0 "${pids[2]}" 2>/dev/null || break
  sleep 0.2
done
case "$state" in
  idle|mixed|allocated) ;;
  *) cat "$top/log/slurmd.out" 2>/dev/null; show_logs; skip "slurmd did not join (node state: ${state:-none})" ;;
esac
echo "one-node Slurm up on $host: $(sinfo -h -o '%c CPUs, %m MB, partition %P')"

# A plain job first: the scheduler runs work before the workflow depends on it.
probe=$(timeout 60 sbatch --parsable --wait -o "$top/work/probe.out" --wrap 'echo probe-ok' 2>&1) ||
  { echo "$probe"; show_logs; skip "sbatch cannot run a job on the one-node cluster"; }
grep -qx 'probe-ok' "$top/work/probe.out" || { show_logs; fail "the probe job wrote no output"; }

# ---- the workflow through sbatch, every case compared with the one-machine run.
# timeout runs the workflow in a process group of its own, which the guard ends if this script is
# killed; the snakemake runs inside stay in that group (timeout --foreground in the cases script).
DORV_WORKFLOW_MODE=slurm timeout -k 20 900 bash "$src/tests/workflow/workflow_cases.sh" "$src" "$dorv" "$top/work" &
workflow_group=$!
start_guard
wait "$workflow_group"
status=$?
workflow_group=""
if [ "$status" -ne 0 ]; then
  [ "$status" -eq 124 ] && echo "the workflow did not finish within 900 s"
  show_logs
  fail "the workflow through Slurm gave status $status"
fi
echo "PASSED: the workflow through Slurm gave the one-machine results"
