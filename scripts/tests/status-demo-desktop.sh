#!/usr/bin/env bash
# scripts/status-demo.sh --xvfb ends by itself every time: three runs in a
# row on this build, each within 120 s with exit 0 and "ended cleanly";
# then a run ended by SIGTERM and one by SIGINT while its programs start,
# each ending with 130 within 60 s. After every run no process of its root
# is left (none has the run's QZ_ROOT in its environment: the X server, the
# window manager, the tray host and the status programs all do) and its
# TMPDIR is empty again (the X server's key and display files are gone).
#   status-demo-desktop.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$(cd "$2" && pwd)
tmp=$(mktemp -d)
source "$(dirname "$0")/checks.sh"
root=$tmp/root
# The processes whose environment names the run's root.
left() {
  local e pid
  for e in /proc/[0-9]*/environ; do
    pid=${e#/proc/}
    pid=${pid%/environ}
    tr '\0' '\n' 2>/dev/null <"$e" | grep -qxF "QZ_ROOT=$root" && echo "$pid"
  done
  return 0
}
cleanup() {
  local pid
  for pid in $(left); do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/scratch"
demo() {  # the demo in the background, its pid in $demo_pid
  # (A background job would ignore SIGINT: env gives it back its default.)
  (cd "$src" && exec env --default-signal=INT -u DISPLAY -u XAUTHORITY TMPDIR="$tmp/scratch" BUILD_DIR="$build" DEMO_ROOT="$root" \
    OUT="$tmp/out" scripts/status-demo.sh --xvfb >"$tmp/out.log" 2>&1) &
  demo_pid=$!
}
# Waits up to $1 s for the demo's end; its exit code in $rc (-1: still
# running, then killed).
end_within() {
  rc=-1
  for _ in $(seq $(($1 * 10))); do
    if ! kill -0 "$demo_pid" 2>/dev/null; then
      rc=0
      wait "$demo_pid" || rc=$?
      return 0
    fi
    sleep 0.1
  done
  kill -KILL "$demo_pid" 2>/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
}
after_run() {  # what
  check "$1: processes of its root left" "" "$(left | paste -sd' ')"
  check "$1: its scratch files left" "" "$(ls -A "$tmp/scratch")"
  if ((fail)); then sed 's/^/    > /' "$tmp/out.log" >&2; fi
}

for run in 1 2 3; do
  demo
  end_within 120
  check "run $run: exit code" 0 "$rc"
  check "run $run: its last line" "ended cleanly: no process, slot or socket of the root is left" \
    "$(tail -n 1 "$tmp/out.log")"
  after_run "run $run"
done

# Interrupted once the kernel host and the printers are up (the USB
# printer has its port; the status programs are starting).
for signal in TERM INT; do
  rm -f "$root/demo.log"  # the last run's
  demo
  for _ in $(seq 600); do
    grep -qs 'plugged 1-1' "$root/demo.log" && break
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "-$signal" "$demo_pid" 2>/dev/null || true
  end_within 60
  check "SIG$signal: exit code" 130 "$rc"
  check "SIG$signal: said" 1 "$(grep -c '^status-demo: interrupted; ending what it started$' "$tmp/out.log")"
  after_run "SIG$signal"
done

[[ $fail -eq 0 ]] && echo "the desktop demo ends by itself every time, also when interrupted: ok"
exit "$fail"
