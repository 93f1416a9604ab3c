#!/usr/bin/env bash
# The guide's cluster examples (docs/archives.md), run as they stand on a real engine: GNU parallel over shards, or
# a Slurm job array on a one-node cluster started here (munged, slurmctld and slurmd, all in a
# temporary folder). An archive of folders is converted in slices, and every file the slices
# wrote together must be the file one uninterrupted run over the archive writes; nothing else
# may be left in the archive. The Slurm test is skipped (77) only when its daemons cannot start.
# usage: cluster_test.sh parallel|slurm TAVREL_BATCH MAKE_SAMPLE_GRIDS PAGE
set -u
engine=$1 batch=$2 make_grids=$3 page=$4
work=$(mktemp -d)
chmod 755 "$work"
daemons_conf=""
cleanup() {
  if [ -n "$daemons_conf" ]; then
    SLURM_CONF=$daemons_conf scontrol shutdown >/dev/null 2>&1
    for pid_file in "$work"/slurmd.pid "$work"/slurmctld.pid; do
      [ -f "$pid_file" ] && kill "$(cat "$pid_file")" 2>/dev/null
    done
    munged --stop --socket="$work/munge/socket" >/dev/null 2>&1
    sleep 1
  fi
  rm -rf "$work"
}
trap cleanup EXIT
skip() {
  echo "SKIPPED: $*"
  exit 77
}

# The page's example for this engine: the command line after the comment that names it.
example=$(awk -v engine="$engine" '
  /^# / { wanted = (engine == "slurm" && /# Slurm:/) || (engine == "parallel" && /# GNU parallel:/) }
  /^[a-z]/ && wanted { print; exit }' "$page")
[ -n "$example" ] || {
  echo "FAIL: no $engine example in $page"
  exit 1
}
echo "example: $example"
case $example in
  *"/shared/archive"*) ;;
  *) echo "FAIL: the example does not name /shared/archive" && exit 1 ;;
esac

# An archive: folders of grids of several sizes at several depths, one without grids.
"$make_grids" "$work/base/2019/jan" 3 --size 300x200 >/dev/null &&
  "$make_grids" "$work/base/2019/feb" 2 --size 200x300 >/dev/null &&
  "$make_grids" "$work/base/2020" 4 --size 250x250 --type byte >/dev/null &&
  mkdir -p "$work/base/notes" || exit 1
cp -r "$work/base" "$work/one"
"$batch" --recursive --quiet "$work/one" || {
  echo "FAIL: the run over the whole archive: exit $?"
  exit 1
}

# The programs as a user's PATH finds them, the example's archive here.
bin="$work/bin"
mkdir "$bin" && ln -s "$(realpath "$batch")" "$bin/tavrel-batch"
export PATH="$bin:$PATH"
cp -r "$work/base" "$work/sliced"
command=${example//\/shared\/archive/$work/sliced}

case $engine in
  parallel)
    command -v parallel >/dev/null || {
      echo "FAIL: GNU parallel is not installed"
      exit 1
    }
    export HOME="$work/home"
    mkdir -p "$HOME/.parallel" && touch "$HOME/.parallel/will-cite"
    (cd "$work" && bash -c "$command") || {
      echo "FAIL: $command: exit $?"
      exit 1
    }
    ;;
  slurm)
    for program in munged slurmctld slurmd sbatch scontrol sinfo; do
      command -v "$program" >/dev/null || skip "$program is not installed"
    done
    # Munge with a key of its own, on a socket of its own.
    mkdir -m 755 "$work/munge" "$work/state" "$work/spool" "$work/log" "$work/jobs"
    head -c 1024 /dev/urandom >"$work/munge/key" && chmod 400 "$work/munge/key"
    munged --force --key-file="$work/munge/key" --socket="$work/munge/socket" \
      --pid-file="$work/munge/pid" --log-file="$work/log/munged.log" \
      --seed-file="$work/munge/seed" || skip "munged cannot start: $(tail -n 1 "$work/log/munged.log" 2>/dev/null)"
    # One node, this machine, with four processors whatever it has; ports of this test's own.
    port=$((20000 + $$ % 20000))
    host=$(hostname -s)
    user=$(id -un)
    cat >"$work/slurm.conf" <<EOF
ClusterName=tavreltest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/pgid
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
MpiDefault=none
SchedulerType=sched/builtin
SchedulerParameters=sched_interval=1,sched_min_interval=0
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
    export SLURM_CONF="$work/slurm.conf"
    daemons_conf=$SLURM_CONF
    slurmctld -i || skip "slurmctld cannot start: $(tail -n 2 "$work/log/slurmctld.log" 2>/dev/null)"
    slurmd || skip "slurmd cannot start: $(tail -n 2 "$work/log/slurmd.log" 2>/dev/null)"
    ready=""
    for _ in $(seq 60); do
      state=$(sinfo -h -n "$host" -o %t 2>/dev/null)
      [ "$state" = "idle" ] && ready=yes && break
      sleep 0.5
    done
    [ -n "$ready" ] || skip "the node did not come up (state '${state:-none}'): $(tail -n 2 "$work/log/slurmd.log")"
    # The example as it stands, then a wait for the whole array to leave the queue (sbatch
    # --wait polls only every half minute); its logs kept apart.
    submitted=$(cd "$work/jobs" && bash -c "$command") || {
      echo "FAIL: $command: exit $?"
      exit 1
    }
    echo "$submitted"
    job=${submitted##* }
    for _ in $(seq 480); do
      [ -z "$(squeue -h -j "$job" -o %i 2>/dev/null)" ] && break
      sleep 0.25
    done
    [ -z "$(squeue -h -j "$job" -o %i 2>/dev/null)" ] || {
      echo "FAIL: the job array did not end in two minutes"
      squeue
      exit 1
    }
    tasks=$(find "$work/jobs" -name "slurm-${job}_*.out" | wc -l)
    [ "$tasks" -eq 16 ] || {
      echo "FAIL: the job array ran $tasks tasks, not 16"
      exit 1
    }
    # Every task ended with exit 0 and, being --quiet, said nothing.
    bad=$(scontrol -o show job "$job" | grep -vc "ExitCode=0:0")
    [ "$bad" -eq 0 ] || {
      echo "FAIL: $bad tasks did not end with exit 0"
      scontrol -o show job "$job" | grep -v "ExitCode=0:0"
      exit 1
    }
    if [ -n "$(cat "$work"/jobs/slurm-*.out)" ]; then
      echo "FAIL: the tasks reported:"
      cat "$work"/jobs/slurm-*.out
      exit 1
    fi
    echo "the job array ran $tasks tasks"
    ;;
  *)
    echo "usage: cluster_test.sh parallel|slurm TAVREL_BATCH MAKE_SAMPLE_GRIDS PAGE"
    exit 2
    ;;
esac

# The slices together: the same files, byte for byte, and nothing else.
if ! diff -r "$work/one" "$work/sliced"; then
  echo "FAIL: the slices did not write what one run writes"
  exit 1
fi
echo "$(find "$work/sliced" -name '*.png' | wc -l) PNGs, as one run writes them"
