#!/usr/bin/env bash
# The status programs end to end, as a newcomer sees them. A fresh root in
# the build folder with two printers in different states: the large-tank
# model on USBPRN01, plugged into the kernel host's simulated bus and served
# by usbbidi (qzinstall package and device, qzroot kernel start, qzroot usb
# plug with its preset), and a two-cartridge model on LPT1: served by
# qzprinter, each with its spooler printer (a registry fixture). prnroster is
# started (it starts portcourier); once its list shows both printers'
# states, the USB printer is selected and opened from the list (through
# qzroot ui), which starts inkwatch for it.
#   - With a display: the real windows, until Exit in prnroster's tray menu
#     (or Ctrl+C).
#   - Without one: pictures with their scene dumps in status-out/: list.png,
#     tree.png, status-0.png, status-1.png, status-2.png (and .txt).
#   - --xvfb: the same inside a virtual X server of its own (Xvfb, on a free
#     display, its key in a scratch folder under TMPDIR) with twm as the
#     window manager (title bars, the places the programs choose;
#     scripts/twmrc) and trayer as the tray host, plus status-out/desktop.png,
#     the whole screen.
# Every run ends cleanly, also after an error or an interrupt (Ctrl+C,
# SIGTERM): the installer's quit request to prnroster, WM_CLOSE to inkwatch,
# portcourier gone by itself, qzprinter stopped, the USB printer unplugged,
# the kernel host stopped; with --xvfb the X server, then the window manager
# and the tray host (each given 5 s to end, then killed) and the scratch
# folder; then the script checks that no process, slot or socket of the
# root is left (every lock under run/ free).
#
#   scripts/status-demo.sh [--xvfb] [USB_PROFILE [LPT_PROFILE]]
#   scripts/status-demo.sh --help
#       the profiles default to kv7-ink-low and kb1-error: preset profiles,
#       a model's short name and a state (ready, ink-low, inks-out,
#       no-cartridge, error), listed in build/PRESET/outside/profiles/presets.txt;
#       USB_PROFILE's model must be one asked on USB (of the presets, every
#       model but kb1)
# Environment: PRESET (default: the preset already built, release first, then
# dev; release when neither is), OUT (default status-out); BUILD_DIR (default
# build/$PRESET) and DEMO_ROOT (default $BUILD_DIR/status-demo-root) for a
# run from the tests. The root is made anew on every run: DEMO_ROOT must be
# a folder that does not exist or is empty, or one this demo made (it marks
# it); anything else is refused before anything is built or started, and
# left as it is. A build it needs uses every core (JOBS to change).
# Exit 0 after a clean end, 1 when a step failed (or DEMO_ROOT was refused),
# 2 for bad arguments, 130 after an interrupt.
# Example: scripts/status-demo.sh --xvfb kv7-ink-low kb1-ready
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/ownfolder.sh
# The arguments are read before anything is built or started.
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; }
bad() {
  echo "status-demo: $*" >&2
  echo "usage: scripts/status-demo.sh [--xvfb] [USB_PROFILE [LPT_PROFILE]]   (--help tells more)" >&2
  exit 2
}
xvfb=
profiles_given=()
for arg in "$@"; do
  case $arg in
    --help | -h) usage; exit 0 ;;
    --xvfb) xvfb=1 ;;
    -*) bad "unknown option $arg" ;;
    *) profiles_given+=("$arg") ;;
  esac
done
((${#profiles_given[@]} <= 2)) || bad "at most two profiles (USB_PROFILE LPT_PROFILE), not ${#profiles_given[@]}"
usb_profile=${profiles_given[0]:-kv7-ink-low}
lpt_profile=${profiles_given[1]:-kb1-error}
# A preset's name is a model's short name (MDL in the model catalogue) in
# lower case and one of the states the catalogue's generator writes; the
# built presets.txt is checked once a build is there.
for p in "$usb_profile" "$lpt_profile"; do
  mdl=${p%%-*} state=${p#*-}
  case $state in ready | ink-low | inks-out | no-cartridge | error) ;; *) mdl= ;; esac
  [[ -n $mdl && $p == *-* ]] && grep -qi "^model .* mdl=$mdl " status/data/models.cat ||
    bad "no preset profile $p (a model's short name and a state: kv7-ready, kb1-error, kp1-ink-low ...)"
done
# The USB printer's model must be one that may be asked on USB (WatchFlags
# bit 0x80000 in the catalogue); portcourier refuses the others there.
usb_flags=$(grep -i "^model .* mdl=${usb_profile%%-*} " status/data/models.cat | grep -o 'flags=[0-9A-Fa-f]*' | cut -d= -f2)
(( (16#${usb_flags:-0} & 0x80000) != 0 )) ||
  bad "$usb_profile: the model is not asked on USB (its WatchFlags lack 0x80000); give it as LPT_PROFILE"
# Whether a build folder holds the programs the demo runs.
built() {
  [[ -x $1/tools/qzroot && -x $1/outside/qzprinter && -x $1/outside/qzinstall &&
     -f $1/outside/profiles/$usb_profile.profile ]]
}
if [[ -n ${PRESET:-} ]]; then
  preset=$PRESET
elif [[ -n ${BUILD_DIR:-} ]]; then
  preset=$(basename "$BUILD_DIR")
else
  # scripts/main.sh builds the release preset; a developer may have only dev.
  preset=release
  if ! built build/release && built build/dev; then preset=dev; fi
fi
build=${BUILD_DIR:-build/$preset}
out=${OUT:-status-out}
if [[ -n $xvfb ]]; then
  for program in Xvfb xauth twm trayer; do
    command -v "$program" >/dev/null ||
      { echo "--xvfb needs Xvfb, xauth, twm and trayer (scripts/deps.sh installs them)" >&2; exit 2; }
  done
fi
# The root, taken (or refused) before anything is built or started.
export QZ_ROOT=${DEMO_ROOT:-$PWD/$build/status-demo-root}
# The build folder's own demo root, left unmarked by an earlier version of
# this script (a root: its registry beside its Windows folder), is this
# script's to make anew; any other unmarked folder is refused below.
if [[ -z ${DEMO_ROOT:-} && ! -e $QZ_ROOT/.qz-made-by && -f $QZ_ROOT/registry.db && -d $QZ_ROOT/windows ]]; then
  rm -rf -- "$QZ_ROOT"
fi
own_folder status-demo "$QZ_ROOT" || exit 1
qzroot=$build/tools/qzroot
qzprinter=$build/outside/qzprinter
qzinstall=$build/outside/qzinstall
profiles=$build/outside/profiles

if ! built "$build"; then
  jobs=${JOBS:-$(nproc)}
  echo "building the $preset preset first (-j$jobs)" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
fi
for p in "$usb_profile" "$lpt_profile"; do
  [[ -f $profiles/$p.profile ]] || { echo "no preset profile $p (see $profiles/presets.txt)" >&2; exit 2; }
done

mdl_of() { grep -o 'MDL:[^;]*' "$profiles/$1.profile" | head -n1 | cut -d: -f2; }
usb_mdl=$(mdl_of "$usb_profile")
lpt_mdl=$(mdl_of "$lpt_profile")

mkdir -p "$out"
out=$(cd "$out" && pwd)
log=$QZ_ROOT/demo.log

# Waits (bounded, 0.1 s steps) until the command succeeds.
within() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
# Whether the process lives (an ended child that is not yet reaped does
# not).
running() { kill -0 "$1" 2>/dev/null && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
ended() { ! running "$1"; }
# Ends a child of this script: a signal (SIGTERM, or none when it is asked
# otherwise and only waited for), up to 5 s, then SIGKILL; reaped either
# way. Its last argument names it in the log.
stop_child() {  # PID SIGNAL|- NAME
  local pid=$1 signal=$2 name=$3
  if running "$pid"; then
    [[ $signal != - ]] && kill "-$signal" "$pid" 2>/dev/null
    for _ in $(seq 50); do
      running "$pid" || break
      sleep 0.1
    done
    if running "$pid"; then
      echo "$name did not end within 5 s: killed" >>"$log"
      kill -KILL "$pid" 2>/dev/null
    fi
  fi
  wait "$pid" 2>/dev/null
  return 0
}

printer_pid= roster_pid= tray_pid= wm_pid= xvfb_pid= xdir= kernel= plugged=
finish() {
  local rc=$?
  set +e
  trap '' INT TERM  # the ending is not cut short
  # Whatever happened, end what this script started, in the order of a
  # machine's user: the installer's quit request to prnroster, WM_CLOSE to
  # inkwatch, portcourier ending by itself, the printers and the host.
  ((rc == 130)) && echo "status-demo: interrupted; ending what it started" >&2
  if [[ -n $roster_pid ]] && running "$roster_pid"; then
    "$qzinstall" quit >>"$log" 2>&1
    within 100 ended "$roster_pid" || { echo "prnroster did not end on the quit request" >&2; rc=1; }
  fi
  if "$qzroot" ui INKWATCH.EXE dump >/dev/null 2>&1; then
    "$qzroot" ui INKWATCH.EXE close >>"$log" 2>&1
    within 100 bash -c "! '$qzroot' ui INKWATCH.EXE dump" || { echo "inkwatch did not end on WM_CLOSE" >&2; rc=1; }
  fi
  within 100 bash -c "! '$qzroot' windows 2>/dev/null | grep -q 'Tolvar QZ Status COM US'" ||
    { echo "portcourier did not end by itself" >&2; rc=1; }
  if [[ -n $printer_pid ]] && running "$printer_pid"; then
    if "$qzprinter" ctl --host status-demo stop >>"$log" 2>&1; then
      stop_child "$printer_pid" - qzprinter
    else
      stop_child "$printer_pid" TERM qzprinter
    fi
  fi
  [[ -n $plugged ]] && "$qzroot" usb unplug 1-1 >>"$log" 2>&1
  [[ -n $kernel ]] && "$qzroot" kernel stop >>"$log" 2>&1
  # The desktop: the X server first, whose end ends its clients (the window
  # manager and the tray host, which a signal could catch in the middle of
  # a request to the server), then they, then the scratch folder.
  [[ -n $xvfb_pid ]] && stop_child "$xvfb_pid" TERM Xvfb
  [[ -n $tray_pid ]] && stop_child "$tray_pid" - trayer
  [[ -n $wm_pid ]] && stop_child "$wm_pid" - twm
  [[ -n $xdir ]] && rm -rf "$xdir"
  # Nothing of the root is left: every process, slot and socket holds a
  # lock file under run/ while it lives (a process that is ending lets go
  # within moments: up to 10 s are given).
  held() {
    local lock
    while IFS= read -r lock; do flock -n "$lock" true || echo "$lock"; done \
      < <(find "$QZ_ROOT/run" -name '*.lock' 2>/dev/null)
  }
  local left=0
  for _ in $(seq 100); do
    [[ -z $(held) ]] && break
    sleep 0.1
  done
  while IFS= read -r lock; do
    [[ -n $lock ]] || continue
    echo "still held: $lock ($(head -c 200 "$lock" 2>/dev/null | tr -d '\0'))" >&2
    left=1
  done <<<"$(held)"
  if [[ $left -ne 0 ]]; then
    echo "the root still has live processes, slots or sockets" >&2
    rc=1
    # The processes of this root (every one holds run/proc/PID.lock while
    # it lives) are this run's: each still there is ended, 5 s at most.
    local pid
    for lock in "$QZ_ROOT"/run/proc/*.lock; do
      pid=${lock##*/}
      pid=${pid%.lock}
      [[ $pid =~ ^[0-9]+$ ]] && ! flock -n "$lock" true && kill -TERM "$pid" 2>/dev/null
    done
    for _ in $(seq 50); do
      [[ -z $(held) ]] && break
      sleep 0.1
    done
    for lock in "$QZ_ROOT"/run/proc/*.lock; do
      pid=${lock##*/}
      pid=${pid%.lock}
      if [[ $pid =~ ^[0-9]+$ ]] && ! flock -n "$lock" true; then
        echo "process $pid of the root killed" >&2
        kill -KILL "$pid" 2>/dev/null
      fi
    done
  elif [[ $rc -eq 0 ]]; then
    echo "ended cleanly: no process, slot or socket of the root is left"
  fi
  exit "$rc"
}
trap finish EXIT
trap 'exit 130' INT TERM

"$qzroot" init --from "$build/root" >/dev/null

interactive=
if [[ -n $xvfb ]]; then
  # A virtual X server on a display it picks (-displayfd), which takes
  # clients with the key it is given; the key, and the number it writes when
  # it is ready, in a scratch folder of this run.
  xdir=$(mktemp -d -t status-demo-xvfb.XXXXXX)
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  touch "$xdir/Xauthority"
  xauth -q -f "$xdir/Xauthority" add :0 . "$cookie"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp -auth "$xdir/Xauthority" \
    3>"$xdir/display" >>"$log" 2>&1 &
  xvfb_pid=$!
  within 100 grep -q '^[0-9]' "$xdir/display" || { echo "Xvfb did not start; see $log" >&2; exit 1; }
  display=$(head -n1 "$xdir/display")
  xauth -q -f "$xdir/Xauthority" add ":$display" . "$cookie"
  export DISPLAY=:$display XAUTHORITY=$xdir/Xauthority
fi
if [[ -n ${DISPLAY:-} ]]; then
  export QZ_UI=x11
  [[ -z $xvfb ]] && interactive=1
else
  export QZ_UI=none
fi

# The spooler's printers and their drivers (the raster driver).
cat >"$QZ_ROOT/printers.reg" <<EOF
REGEDIT4

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers\\Tolvar $usb_mdl]
"Driver"="Morwen.DRV"

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers\\Tolvar $lpt_mdl]
"Driver"="Morwen.DRV"

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Tolvar $usb_mdl]
"Name"="Tolvar $usb_mdl"
"Port"="USBPRN01"
"Printer Driver"="Tolvar $usb_mdl"
"Attributes"=dword:00000800

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Tolvar $lpt_mdl]
"Name"="Tolvar $lpt_mdl"
"Port"="LPT1:"
"Printer Driver"="Tolvar $lpt_mdl"
"Attributes"=dword:00000800
EOF
"$qzroot" reg import "$QZ_ROOT/printers.reg" >>"$log"

# The USB port package and the printer's driver node, bound to its place on
# the bus (bus 1, port 1: the port USBPRN01 at its arrival).
"$qzinstall" package >>"$log"
# The build's vendor identifier, as its "qz" profile carries it.
field() { sed -n "s/^$1 *= *\(0x\)\{0,1\}\([0-9a-fA-F]*\).*/\2/p" "$2" | head -n1; }
vid=$(field usb-vendor "$profiles/$usb_profile.profile")
[[ -n $vid ]] || vid=$(field usb-vendor "$profiles/qz.profile")
pid=$(field usb-product "$profiles/$usb_profile.profile")
"$qzinstall" device --vid "$vid" --pid "$pid" --bus-path 1-1 --desc "Tolvar $usb_mdl" >>"$log"

# The machine: the kernel host, the USB printer plugged in, the LPT printer.
"$qzroot" kernel start >>"$log"
kernel=1
"$qzroot" usb plug "$usb_profile" --bus-path 1-1 >>"$log"
plugged=1
"$qzprinter" --host status-demo --log "$QZ_ROOT/qzprinter.log" "LPT1=$profiles/$lpt_profile.profile" \
  >"$QZ_ROOT/qzprinter.out" 2>&1 &
printer_pid=$!
within 100 grep -q '^ready' "$QZ_ROOT/qzprinter.out" ||
  { echo "qzprinter did not start:" >&2; cat "$QZ_ROOT/qzprinter.out" >&2; exit 1; }
# usbbidi gives the printer its port at its arrival.
within 300 bash -c "'$qzroot' reg export 'HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\USB' | grep -q '\"FriendlyName\"=\"USBPRN01\"'" ||
  { echo "the USB printer got no port; see $log and $QZ_ROOT/qzkernel.out" >&2; exit 1; }

if [[ -n $xvfb ]]; then
  # The window manager first, so the programs' windows are framed as they
  # map; then the tray host (without a title, see scripts/twmrc).
  LC_ALL=C twm -f "$PWD/scripts/twmrc" >>"$log" 2>&1 &
  wm_pid=$!
  trayer --edge bottom --align right --widthtype pixel --width 100 --height 28 --transparent false \
    --tint 0xc0c0c0 --SetDockType false >>"$log" 2>&1 &
  tray_pid=$!
fi

# prnroster, which starts portcourier; its display window shows the list.
"$qzroot" run PRNROSTER.EXE "" >"$QZ_ROOT/prnroster.out" 2>&1 &
roster_pid=$!
rows_with_state() {
  # Both printers' rows carry a status text (the list's items in the dump).
  local d
  d=$("$qzroot" ui PRNROSTER.EXE dump 2>/dev/null) || return 1
  grep -q "Tolvar $usb_mdl.*USBPRN01\" \"[^\"]" <<<"$d" && grep -q "Tolvar $lpt_mdl.*LPT1:\" \"[^\"]" <<<"$d"
}
within 900 rows_with_state || { echo "the list did not show both printers' states; see $log and the programs' $QZ_ROOT/debug.log, when there is one" >&2; exit 1; }

# A picture of a program's windows as its screen shows them, with the scene
# dump beside it.
written=()
snap() {  # program, picture name
  "$qzroot" ui "$1" snap "$out/$2.png" >/dev/null
  "$qzroot" ui "$1" dump >"$out/$2.txt"
  written+=("$2.png")
}

if [[ -z $interactive ]]; then snap PRNROSTER.EXE list; fi
# The tree tab: the USB printer under its root hub.
"$qzroot" ui PRNROSTER.EXE tab 1 >/dev/null
within 300 bash -c "'$qzroot' ui PRNROSTER.EXE dump | grep -q 'Tolvar $usb_mdl on USBPRN01'" ||
  echo "the tree did not show the USB printer" >&2
if [[ -z $interactive ]]; then snap PRNROSTER.EXE tree; fi
# Back to the list: the USB printer (the first row) selected and opened.
"$qzroot" ui PRNROSTER.EXE tab 0 >/dev/null
within 100 rows_with_state
"$qzroot" ui PRNROSTER.EXE key tab >/dev/null
"$qzroot" ui PRNROSTER.EXE command 1425 >/dev/null
within 300 bash -c "'$qzroot' ui INKWATCH.EXE dump | grep -q 'text=\"\\(Ready\\.\\|Printing\\.\\|Ink is\\|Printer error\\|Checking the printer\\.\\)'" ||
  { echo "the status window did not show a state; see $log and the programs' $QZ_ROOT/debug.log, when there is one" >&2; exit 1; }

if [[ -n $interactive ]]; then
  echo "prnroster and the status window of Tolvar $usb_mdl are up; pick Exit in prnroster's tray menu to end"
  while running "$roster_pid"; do sleep 0.2; done
  roster_pid=
  echo "prnroster ended; then inkwatch (WM_CLOSE) and portcourier, which ends one second after its last watch stops"
  exit 0
fi
for tab in 0 1 2; do
  "$qzroot" ui INKWATCH.EXE tab "$tab" >/dev/null || { echo "no tab $tab for $usb_mdl"; break; }
  sleep 0.5
  snap INKWATCH.EXE "status-$tab"
done
if [[ -n $xvfb ]]; then
  "$qzroot" ui screen "$out/desktop.png" >/dev/null
  written+=(desktop.png)
fi
echo "pictures with their scene dumps in $out/: ${written[*]}"
