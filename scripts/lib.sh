# What the scripts share: a folder for their logs, and running a step into its log. Sourced.

# The scripts' full logs; each names its own when it ends.
log_dir=${TAVREL_LOG_DIR:-$PWD/logs}
mkdir -p "$log_dir"
# Jobs for builds and tests: every processor unless TAVREL_JOBS says otherwise.
jobs=${TAVREL_JOBS:-$(nproc)}

# logged LOG COMMAND...: runs COMMAND with its output appended to LOG; when it fails, shows the
# end of LOG and where the rest is, and fails with its status.
logged() {
  local log=$1 status=0
  shift
  echo "\$ $*" >>"$log"
  "$@" >>"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "failed ($status): $*" >&2
    tail -n 40 "$log" >&2
    echo "the full log: $log" >&2
  fi
  return "$status"
}

# seconds_since START: the seconds from START (a `date +%s`) to now.
seconds_since() {
  echo $(($(date +%s) - $1))
}
