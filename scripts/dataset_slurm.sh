#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, from Debian's slurm-wlm and munge: a munge daemon with a
# key of its own, slurmctld and slurmd with a configuration written here (ports of their own, state
# in a folder of their own), all in a temporary folder. A four-task array job makes a data set of
# 2,000 clips in four shards (--shard $SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT); its files and
# labels must be byte-identical to one process's. Everything this script started is stopped at the
# end, by its process id, whatever happened; nothing else is touched.
# Usage: bash scripts/dataset_slurm.sh [BUILD_DIR]   (as root; as another user it says it skipped)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
program=$build/pelqor-dataset
[ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: slurmd starts jobs as their users, which only root may do"
  exit 0
fi
for tool in munged slurmctld slurmd sbatch squeue scontrol; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: apt-get install slurm-wlm munge" >&2; exit 1; }
done
work=$(mktemp -d /tmp/pelqor-slurm.XXXXXX)
chmod 755 "$work"
pids=()
job=
cleanup() {
  local status=$?
  if [ -n "$job" ]; then scancel "$job" 2>/dev/null || true; fi
  # Last started, first stopped; each by its id, then waited for.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ]; then
    for log in "$work"/*.log; do [ -f "$log" ] && { echo "== $log" >&2; tail -n 20 "$log" >&2; }; done
  fi
  if [ -n "${KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
# Polls a condition once a second, for at most $1 seconds: generous, for a machine busy with more.
wait_for() {
  local limit=$1
  shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 1; done
  echo "gave up after $limit s waiting for: $*" >&2
  return 1
}
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    ss -Htln "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
}

# munge: a key of its own, its socket in the temporary folder.
mkdir -m 711 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$work/munge/socket" \
  --pid-file="$work/munge/pid" --seed-file="$work/munge/seed" --log-file="$work/munge.log" \
  >"$work/munged.log" 2>&1 &
pids+=($!)
wait_for 60 test -S "$work/munge/socket"

node=$(hostname -s)
user=$(id -un)
mkdir -p "$work/state" "$work/spool" "$work/out"
cat >"$work/slurm.conf" <<CONF
ClusterName=pelqortest
SlurmctldHost=$node(127.0.0.1)
SlurmUser=$user
SlurmdUser=$user
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
SlurmctldTimeout=300
SlurmdTimeout=300
MailProg=/bin/true
$(slurmd -C | head -n 1) NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=pelqor Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -i -f "$SLURM_CONF" >"$work/slurmctld.out.log" 2>&1 &
pids+=($!)
wait_for 120 scontrol ping >/dev/null 2>&1
slurmd -D -f "$SLURM_CONF" -N "$node" >"$work/slurmd.out.log" 2>&1 &
pids+=($!)
node_idle() { sinfo -h -n "$node" -o %t 2>/dev/null | grep -qx idle; }
wait_for 180 node_idle

cat >"$work/description.json" <<'JSON'
{"pelqor_dataset": 1, "name": "slurm check", "clips": 2000, "seconds": 2, "sample_rate": 8000, "seed": 2024,
 "snr_500hz_db": {"uniform": [-5, 20]}, "wpm": {"uniform": [15, 35]}, "pitch_hz": {"uniform": [500, 900]},
 "fading": ["none", "qsb-fast", "ccir-poor"], "qrm": [false, true], "qrm_level_db": {"uniform": [-15, 0]}}
JSON
cat >"$work/shard.sh" <<SH
#!/bin/sh
exec "$program" "$work/description.json" --out "$work/out/cluster" \\
  --shard "\$SLURM_ARRAY_TASK_ID/\$SLURM_ARRAY_TASK_COUNT"
SH
chmod +x "$work/shard.sh"
job=$(sbatch --parsable --array=0-3 --cpus-per-task=1 --output="$work/out/task-%a.txt" \
  --chdir="$work" "$work/shard.sh")
echo "submitted array job $job: four tasks"
job_gone() { [ -z "$(squeue -h -j "$job" 2>/dev/null)" ]; }
wait_for 1800 job_gone
job=
for task in 0 1 2 3; do
  echo "task $task: $(cat "$work/out/task-$task.txt")"
done
"$program" "$work/description.json" --out "$work/out/one"
if diff -r "$work/out/cluster" "$work/out/one" >"$work/diff.txt"; then
  echo "the four shards' $(find "$work/out/cluster" -type f | wc -l) files are byte-identical to one process's" \
    "($(wc -l <"$work/out/cluster/labels.jsonl") label lines)"
else
  head -n 20 "$work/diff.txt" >&2
  echo "the cluster's data set differs from one process's" >&2
  exit 1
fi
