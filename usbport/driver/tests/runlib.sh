# Sourced by the USB port's run scripts: run_root NAME QZROOT makes a
# scratch root (exported as QZ_ROOT) that the end of the script removes
# after stopping its kernel host; expect PATTERN COMMAND... runs the command
# (60 s at most), shows its output and fails the run unless a line matches;
# fail TEXT fails it.
run_root() {
  run_qzroot=$2
  QZ_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/qz-$1.XXXXXX")
  export QZ_ROOT
  trap 'run_cleanup' EXIT
}
run_cleanup() {
  "$run_qzroot" kernel stop >/dev/null 2>&1 || true
  rm -rf "$QZ_ROOT"
}
fail() {
  echo "$*" >&2
  exit 1
}
expect() {
  local pattern=$1
  shift
  local out
  out=$(timeout 60 "$@")
  echo "$out"
  grep -Eq "$pattern" <<<"$out" || fail "expected /$pattern/ from: $*"
}
