#!/usr/bin/env bash
# The status window end to end: a fresh root in the build folder, one
# simulated printer of the large-tank model on LPT1 (qzprinter with a preset
# profile), inkwatch started with its request (it starts portcourier and asks
# it to watch the port; statcore's own rules turn what is reported into what
# the window shows). portcourier does not poll its ports yet, so the window
# shows statcore's answer to the shown port, "Checking the printer.", until
# it does; the printer is served for that. With a display the real window stays up until Enter is
# pressed; without one, pictures of the three tabs and their scene dumps go
# to status-out/. Then a clean end: the window closed through its control
# socket, portcourier gone, the printer host stopped.
#
#   scripts/status-demo.sh [PROFILE]    PROFILE: a preset, default kv7-ready
#                                       (see build/dev/outside/profiles/presets.txt)
# Environment: PRESET (default dev), OUT (default status-out); BUILD_DIR
# (default build/$PRESET) and DEMO_ROOT (default $BUILD_DIR/status-demo-root)
# for a run from the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${PRESET:-dev}
profile=${1:-kv7-ready}
build=${BUILD_DIR:-build/$preset}
out=${OUT:-status-out}
qzroot=$build/tools/qzroot
qzprinter=$build/outside/qzprinter
profile_file=$build/outside/profiles/$profile.profile

if [[ ! -x $qzroot || ! -x $qzprinter || ! -f $profile_file ]]; then
  echo "building the $preset preset first" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j4
fi
[[ -f $profile_file ]] || { echo "no preset profile $profile (see $build/outside/profiles/presets.txt)" >&2; exit 2; }
mdl=$(grep -o 'MDL:[^;]*' "$profile_file" | head -n1 | cut -d: -f2)

export QZ_ROOT=${DEMO_ROOT:-$PWD/$build/status-demo-root}
rm -rf "$QZ_ROOT"
mkdir -p "$out"
out=$(cd "$out" && pwd)
"$qzroot" init --from "$build/root" >/dev/null

if [[ -n ${DISPLAY:-} ]]; then export QZ_UI=x11; else export QZ_UI=none; fi

printer_pid=
inkwatch_pid=
finish() {
  # Whatever happened, end what this script started.
  if [[ -n $inkwatch_pid ]] && kill -0 "$inkwatch_pid" 2>/dev/null; then
    "$qzroot" ui INKWATCH.EXE close >/dev/null 2>&1 || true
    for _ in $(seq 50); do kill -0 "$inkwatch_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$inkwatch_pid" 2>/dev/null; then
      echo "inkwatch did not end on WM_CLOSE" >&2
      kill "$inkwatch_pid" 2>/dev/null || true
    fi
  fi
  # portcourier ends a second after its last watch stops.
  for _ in $(seq 50); do
    "$qzroot" windows 2>/dev/null | grep -q "Tolvar QZ Status Monitor US Class" || break
    sleep 0.1
  done
  if [[ -n $printer_pid ]] && kill -0 "$printer_pid" 2>/dev/null; then
    "$qzprinter" ctl --host status-demo stop >/dev/null 2>&1 || kill "$printer_pid" 2>/dev/null || true
    wait "$printer_pid" 2>/dev/null || true
  fi
}
trap finish EXIT

# The printer on LPT1.
"$qzprinter" --host status-demo --log "$QZ_ROOT/qzprinter.log" "LPT1=$profile_file" >"$QZ_ROOT/qzprinter.out" 2>&1 &
printer_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$QZ_ROOT/qzprinter.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready' "$QZ_ROOT/qzprinter.out" || { echo "qzprinter did not start:" >&2; cat "$QZ_ROOT/qzprinter.out" >&2; exit 1; }

# inkwatch with a full request: port, driver (the model's display name), printer.
"$qzroot" run INKWATCH.EXE " LPT1:;Tolvar $mdl;$mdl demo;" >"$QZ_ROOT/inkwatch.out" 2>&1 &
inkwatch_pid=$!

# Wait (bounded) until the window shows what the printer's reply says.
shown=
for _ in $(seq 300); do
  if dump=$("$qzroot" ui INKWATCH.EXE dump 2>/dev/null) && grep -q 'text="\(Checking the printer\.\|Ready\.\|Printing\.\|Ink is\|Printer error\)' <<<"$dump"; then
    shown=1
    break
  fi
  sleep 0.1
done
if [[ -z $shown ]]; then
  echo "the status window did not show a state; see $QZ_ROOT/debug.log" >&2
  exit 1
fi

if [[ $QZ_UI == x11 ]]; then
  echo "the status window of Tolvar $mdl ($profile) is up; press Enter to end"
  read -r _ || true
else
  for tab in 0 1 2; do
    "$qzroot" ui INKWATCH.EXE tab "$tab" >/dev/null || { echo "no tab $tab for $mdl"; break; }
    sleep 0.5
    "$qzroot" ui INKWATCH.EXE snap "$out/tab-$tab.png" >/dev/null
    "$qzroot" ui INKWATCH.EXE dump >"$out/tab-$tab.txt"
  done
  echo "pictures and scene dumps of the tabs in $out/"
fi
