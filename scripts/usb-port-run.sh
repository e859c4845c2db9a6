#!/usr/bin/env bash
# The USB port's run, on a fresh root: the package and the "qz" printer's
# driver node installed with qzinstall, the kernel host started and the
# printer plugged into its bus; the port listed, its device ID, a status
# reply and a few printed bytes (in the bus log); the registry layout usbbidi
# wrote (driver node, Enum key, Tarvel tree, port key); the unplug clears
# "BrelStatus" bit 0; after the simulated restart the first arrival rebuilds
# the same assignment key. Each step shows its output; the run fails at the
# first step that does not give the line it expects.
#
#   scripts/usb-port-run.sh [BUILD_DIR]
#   scripts/usb-port-run.sh --help
#       BUILD_DIR defaults to the build that is there, build/release (as
#       scripts/main.sh leaves it) first, then build/dev; with neither, the
#       release preset is built first (every core; JOBS to change).
# Environment: QZROOT, USBPORT and QZINSTALL name the programs in place of
# the build's. Exit 0 when every step passed, 1 at the first that did not,
# 2 for bad arguments.
# Example: scripts/usb-port-run.sh build/dev
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; }
bad() {
  echo "usb-port-run: $*" >&2
  echo "usage: scripts/usb-port-run.sh [BUILD_DIR]   (--help tells more)" >&2
  exit 2
}
case ${1:-} in
  --help | -h) usage; exit 0 ;;
  -*) bad "unknown option $1" ;;
esac
(($# <= 1)) || bad "one BUILD_DIR at most"
# Whether a build folder holds the programs and the profile the run uses.
built() { [[ -x $1/tools/qzroot && -x $1/tools/usbport && -x $1/outside/qzinstall && -f $1/outside/profiles/qz.profile ]]; }
if [[ -n ${1:-} ]]; then
  build=$1
  [[ -d $build ]] || bad "no build folder $build"
elif built build/release || ! built build/dev; then
  build=build/release
else
  build=build/dev
fi
if ! built "$build" && [[ -z ${1:-} ]]; then
  echo "building the release preset first (-j${JOBS:-$(nproc)})" >&2
  cmake --preset release >/dev/null
  cmake --build --preset release -j"${JOBS:-$(nproc)}"
fi
[[ -f $build/outside/profiles/qz.profile ]] || bad "$build holds no USB port programs (build it first: cmake --build --preset dev)"
qzroot=${QZROOT:-$build/tools/qzroot}
usbport=${USBPORT:-$build/tools/usbport}
qzinstall=${QZINSTALL:-$build/outside/qzinstall}
. usbport/driver/tests/runlib.sh
run_root usb-port-run "$qzroot"
# The build's vendor identifier, as the shipped "qz" profile has it.
vid=$(sed -n 's/^usb-vendor = \(0x\)\{0,1\}//p' "$build/outside/profiles/qz.profile")
enum='HKEY_LOCAL_MACHINE\Enum\USB\VID_'"$vid"'&PID_0001\1&1USB&ROOT_HUB'
"$qzroot" init --from "$build/root" >/dev/null
echo "== qzinstall package; qzinstall device --vid $vid --pid 0001 --bus-path 1-1"
expect '^registered monitor BIDIPORT' "$qzinstall" package
expect '^driver node USB\\0000 \(USBPRN, Multiple\)' "$qzinstall" device --vid "$vid" --pid 0001 --bus-path 1-1
echo "== qzroot kernel start; qzroot usb plug qz"
expect '^kernel started' "$qzroot" kernel start
expect '^plugged 1-1$' "$qzroot" usb plug qz
echo "== usbport enum; devid; status; print"
expect '^USBPRN01$' "$usbport" enum
expect '^device id MFG:' "$usbport" devid USBPRN01
expect '^DBS=' "$usbport" status USBPRN01
expect '^wrote 15 of 15 bytes$' "$usbport" print USBPRN01 --text 'Hello, printer!'
echo "== the printer's log (qzroot usb log 1-1), its writes"
expect ' write 15/15 48656c6c6f2c207072696e74657221$' "$qzroot" usb log 1-1
echo "== qzroot reg export: the driver node, the Enum key, the Tarvel tree, the port key"
expect '^"FriendlyName"="USBPRN01"$' "$qzroot" reg export 'HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\USB\0000'
expect '^"BrelStatus"=dword:00000001$' "$qzroot" reg export "$enum"
expect '^"DriverPath"="System\\\\CurrentControlSet\\\\Services\\\\Class\\\\USB\\\\0000"$' \
  "$qzroot" reg export 'HKEY_LOCAL_MACHINE\SOFTWARE\Corvane\USB\Tarvel'
expect 'Ports\\USBPRN01\]$' "$qzroot" reg export 'HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Ports\USBPRN01'
echo "== qzroot usb unplug 1-1: BrelStatus bit 0 cleared"
"$qzroot" usb unplug 1-1
expect '^"BrelStatus"=dword:00000000$' "$qzroot" reg export "$enum"
echo "== qzroot restart: the Tarvel tree (volatile) goes; the next arrival rebuilds it"
expect '^restarted$' "$qzroot" restart
"$qzroot" reg export 'HKEY_LOCAL_MACHINE\SOFTWARE\Corvane\USB\Tarvel' 2>/dev/null | grep -q Tarvel && fail "the Tarvel tree outlived the restart"
expect '^kernel started' "$qzroot" kernel start
expect '^plugged 1-1$' "$qzroot" usb plug qz
expect 'Tarvel\\USBPRN01\]$' "$qzroot" reg export 'HKEY_LOCAL_MACHINE\SOFTWARE\Corvane\USB\Tarvel'
expect '^device id MFG:' "$usbport" devid USBPRN01
expect '^kernel stopped' "$qzroot" kernel stop
echo "usb port run: passed ($build)"
