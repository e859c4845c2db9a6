# Sourced by the scripts' tests: `check WHAT EXPECTED GOT` says a mismatch
# on standard error and marks the run failed (`fail` is 1 then; each test
# ends with `exit "$fail"` or its own summary of it).
fail=0
check() {  # what, expected, got
  if [[ $2 != "$3" ]]; then
    echo "FAIL: $1: expected [$2], got [$3]" >&2
    fail=1
  fi
}
