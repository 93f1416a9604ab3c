# What the shell tests share. Sourced, not run.

# fail TEXT...: reports a failure and lets the test go on to its other cases.
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# finish TEXT: says OK with TEXT when nothing failed; the test's exit status.
finish() {
  [ "$failures" -eq 0 ] && echo "OK: $*"
  [ "$failures" -eq 0 ]
}
