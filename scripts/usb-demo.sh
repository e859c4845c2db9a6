#!/usr/bin/env bash
# The whole life of a USB printer port, in a fresh root under the build
# folder: the package installed (the port driver, the port monitor, the
# printer's driver node and a spooler printer made the default through
# PRNHOOK.DLL), the machine started and the "qz" printer plugged into its
# simulated bus, where usbbidi gives it the port USBPRN01; the port used
# through BIDIPORT.DLL as portcourier uses it; the device tree and the keys
# written; the uninstaller refusing while the printer is plugged, then,
# after the unplug, removing the package and asking for a restart, which
# qzroot restart carries out; last, the parallel-port loader loaded and
# unloaded on the started machine. Every step prints its command and its
# output; the run ends with the kernel host stopped.
#
#   scripts/usb-demo.sh
#   scripts/usb-demo.sh --help
# Environment: PRESET (default: the preset already built, release first, as
# scripts/main.sh leaves it, then dev; release when neither is, built first
# with every core, JOBS to change); BUILD_DIR (default build/$PRESET) and
# DEMO_ROOT (default $BUILD_DIR/usb-demo-root) for a run from the tests. The
# root is made anew on every run: DEMO_ROOT must be a folder that does not
# exist or is empty, or one this demo made (it marks it); anything else is
# refused, before anything is built or started, and left as it is.
# Exit 0 when the demo ran to its end, 1 when a step failed (or DEMO_ROOT
# was refused), 2 for bad arguments.
# Example: PRESET=dev scripts/usb-demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/ownfolder.sh
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; }
case ${1:-} in
  --help | -h) usage; exit 0 ;;
  "") ;;
  *)
    echo "usb-demo: it takes no arguments, not $1" >&2
    echo "usage: scripts/usb-demo.sh   (--help tells more)" >&2
    exit 2
    ;;
esac
# Whether a build folder holds the programs the demo runs.
built() {
  [[ -x $1/tools/qzroot && -x $1/outside/qzinstall && -x $1/tools/usbport && -x $1/install/uninst/bidiremove &&
     -f $1/outside/profiles/qz.profile ]]
}
if [[ -n ${PRESET:-} ]]; then
  preset=$PRESET
elif [[ -n ${BUILD_DIR:-} ]]; then
  preset=$(basename "$BUILD_DIR")
else
  preset=release
  if ! built build/release && built build/dev; then preset=dev; fi
fi
build=${BUILD_DIR:-build/$preset}
# The root, taken (or refused) before anything is built or started.
export QZ_ROOT=${DEMO_ROOT:-$PWD/$build/usb-demo-root}
# The build folder's own demo root, left unmarked by an earlier version of
# this script (a root: its registry beside its Windows folder), is this
# script's to make anew; any other unmarked folder is refused below.
if [[ -z ${DEMO_ROOT:-} && ! -e $QZ_ROOT/.qz-made-by && -f $QZ_ROOT/registry.db && -d $QZ_ROOT/windows ]]; then
  rm -rf -- "$QZ_ROOT"
fi
own_folder usb-demo "$QZ_ROOT" || exit 1
qzroot=$build/tools/qzroot
qzinstall=$build/outside/qzinstall
usbport=$build/tools/usbport
bidiremove=$build/install/uninst/bidiremove
profile=$build/outside/profiles/qz.profile

if ! built "$build"; then
  jobs=${JOBS:-$(nproc)}
  echo "building the $preset preset first (-j$jobs)" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
fi
# The printer's identifiers, as the build's "qz" profile gives them.
vid=$(sed -n 's/^usb-vendor *= *//p' "$profile")
pid=$(sed -n 's/^usb-product *= *//p' "$profile")

lines=$QZ_ROOT/debug-lines.txt
finish() {
  # Whatever happened (an interrupt too), the machine is switched off.
  "$qzroot" kernel stop >/dev/null 2>&1 || true
}
trap finish EXIT
trap 'exit 130' INT TERM

step() { printf '\n== %s\n' "$*"; }
# Shows a command (programs by their base names) and runs it.
show() {
  local shown=("${@:2}")
  printf '$ %s' "$(basename "$1")"
  printf ' %q' "${shown[@]}"
  printf '\n'
  "$@"
}
# The debugger log's lines written since the last call.
log_seen=0
new_debug_lines() {
  local log=$QZ_ROOT/debug.log
  [[ -f $log ]] || return 0
  local total
  total=$(wc -l <"$log")
  tail -n +"$((log_seen + 1))" "$log" | head -n "$((total - log_seen))"
  log_seen=$total
}
# The uninstaller with a script of message-box answers; its exit code.
uninstall() {
  printf '%s\n' "$@" >"$QZ_ROOT/answers"
  printf '$ bidiremove   (answers: %s)\n' "$*"
  local rc=0
  QZ_MSGBOX_SCRIPT=$QZ_ROOT/answers QZ_UI=none "$bidiremove" || rc=$?
  echo "bidiremove exit code $rc"
}
# The package's keys, as the registry holds them.
export_keys() {
  local key
  for key in 'HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\USB' \
             'HKEY_LOCAL_MACHINE\Enum\USB' \
             'HKEY_LOCAL_MACHINE\Enum\LPTENUM' \
             'HKEY_LOCAL_MACHINE\SOFTWARE\Corvane' \
             'HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Ports' \
             'HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors\BIDIPORT'; do
    "$qzroot" reg export "$key" 2>/dev/null | grep -v '^REGEDIT4$' | grep -v '^$' || echo "(no $key)"
  done
}
list_files() {
  local found
  found=$(cd "$QZ_ROOT/windows" &&
    find . \( -type f -o -type l \) \( -ipath './inf/*' -o -iname 'USBBIDI.SYS' -o -iname 'BIDIPORT.DLL' \
      -o -iname 'JOBHOOK.DLL' -o -iname 'WININIT.INI' \) | sort)
  echo "${found:-(none)}"
}

step "1. A fresh root; the package, the printer's driver node and the spooler printer"
show "$qzroot" init --from "$build/root"
show "$qzinstall" package
show "$qzinstall" device --vid "$vid" --pid "$pid" --bus-path 1-1
show "$qzinstall" printer "QZ USB" --port USBPRN01

step "2. The machine started; the printer plugged into bus 1, port 1"
show "$qzroot" kernel start
show "$qzroot" usb plug qz

step "3. The port through BIDIPORT.DLL"
show "$usbport" enum
show "$usbport" devid USBPRN01
show "$usbport" status USBPRN01
show "$usbport" print USBPRN01 --text "hello"
echo "the printer's bus log, its last lines:"
"$qzroot" usb log 1-1 | tail -n 3

step "4. The device tree and the keys written"
# The printer's own node (LPTENUM) comes from the Configuration Manager's
# worker a moment after the port key is there (usbport enum made it; the
# worker waits about 2 s for it): the tree is shown once it holds the node.
echo "waiting for the printer's node (LPTENUM) in the device tree"
for ((i = 0; i < 300; i++)); do
  "$qzroot" kernel devnodes | grep -q 'LPTENUM' && break
  sleep 0.1
done
"$qzroot" kernel devnodes | grep -q 'LPTENUM' || { echo "usb-demo: no printer node after 30 s" >&2; exit 1; }
show "$qzroot" kernel devnodes
export_keys

step "5. The uninstaller while the printer is plugged"
new_debug_lines >/dev/null
uninstall yes ok
new_debug_lines >"$lines"
grep 'MessageBox' "$lines" || true

step "6. The printer unplugged; the uninstaller again"
show "$qzroot" usb unplug 1-1
# The machine's keys before and after it: what it removed.
machine_keys() { "$qzroot" reg export HKEY_LOCAL_MACHINE | sed -n 's/^\[\(.*\)\]$/\1/p' | sort; }
machine_keys >"$QZ_ROOT/keys-before.txt"
uninstall yes no yes
machine_keys >"$QZ_ROOT/keys-after.txt"
# Its trace, a line per registry or file step, goes to a file; shown are
# its questions, the keys it removed and its file steps.
trace=$QZ_ROOT/bidiremove-trace.log
new_debug_lines >"$trace"
echo "its questions and answers:"
grep '^MessageBox' "$trace" || true
echo "the keys it removed (each with everything below it):"
comm -23 "$QZ_ROOT/keys-before.txt" "$QZ_ROOT/keys-after.txt" >"$QZ_ROOT/keys-removed.txt"
awk 'NR == FNR { gone[$0] = 1; next } { up = $0; sub(/\\[^\\]*$/, "", up); if (!(up in gone)) print "  " $0 }' \
  "$QZ_ROOT/keys-removed.txt" "$QZ_ROOT/keys-removed.txt"
echo "its file steps and the monitor:"
grep -E 'Deleting File|Bucketing File|Removing reference' "$trace" || true
echo "(its whole trace, $(wc -l <"$trace") lines: $trace)"

step "7. The restart it asked for"
show "$qzroot" restart
export_keys
echo "(left empty: Enum\LPTENUM and the printer's identifier key under it; the uninstaller deletes the"
echo " printer's node below them, and Enum\LPTENUM only when it has no subkey)"
echo "the package's files left in the Windows directory:"
list_files

step "8. The parallel-port loader on the started machine"
show "$qzroot" kernel start
new_debug_lines >/dev/null
show "$qzroot" vxd load PARLOAD.VXD
show "$qzroot" vxd list
show "$qzroot" vxd unload VOROVUZ
echo "the debugger log:"
new_debug_lines
show "$qzroot" kernel stop
echo "usb demo: done (root $QZ_ROOT)"
