#!/usr/bin/env bash
# Runs the USB port demo in a root of its own and checks its key lines, in
# the order the run gives them; then that nothing of the root is left
# running. Usage: usb_demo_check.sh DEMO BUILD_DIR DEMO_ROOT
set -euo pipefail
demo=$1
build=$2
root=$3
out=$(mktemp /tmp/qz-usb-demo.XXXXXX)
cleanup() {
  QZ_ROOT=$root "$build/tools/qzroot" kernel stop >/dev/null 2>&1 || true
  rm -rf "$root" "$out"
}
trap cleanup EXIT
rc=0
BUILD_DIR=$build DEMO_ROOT=$root timeout 240 "$demo" >"$out" 2>&1 || rc=$?
cat "$out"
[[ $rc -eq 0 ]] || { echo "the demo ended with $rc" >&2; exit 1; }
# Each pattern (an extended regular expression) must match a line after the
# line the previous one matched.
at=0
check() {
  local found
  found=$(tail -n +"$((at + 1))" "$out" | grep -n -E -m1 -- "$1" | cut -d: -f1) || true
  [[ -n $found ]] || { echo "usb demo: no line /$1/ after line $at" >&2; exit 1; }
  at=$((at + found))
}
check '^driver node USB\\0000 \(USBPRN, Multiple\) bound to USB\\VID_[0-9A-F]{4}&PID_0001\\1&1USB&ROOT_HUB$'
check '^PRNHOOK\.DLL SetDefaultPrinter\("QZ USB"\) returned 1$'
check '^printer QZ USB on USBPRN01 attributes 0x00000004 default$'
check '^plugged 1-1$'
check '^USBPRN01$'
check '^device id MFG:Tolvar;'
check '^DSC=NO$'
check '^wrote 5 of 5 bytes$'
check ' write 5/5 68656c6c6f$'
check '^"FriendlyName"="USBPRN01"$'
# The printer's node is in the keys of step 4.
check '^\[HKEY_LOCAL_MACHINE\\Enum\\LPTENUM\\'
check '^\[HKEY_LOCAL_MACHINE\\Software\\Corvane\\USB\\Tarvel\\USBPRN01\]$'
check '^bidiremove exit code 5$'
check 'caption="Confirmation" text="Uninstallation cannot be executed because the Tolvar USB Printer is connected'
check '^bidiremove exit code 0$'
check 'caption="Confirmation" text="The \[Printer\] folder contains a Tolvar USB Printer'
check '^Removing reference to monitor <BIDIPORT>$'
check '^restart request flags 0x00000003 reserved 0xffffffff'
check '^restarted$'
check '^\(no HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\)$'
check '^\(no HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\BIDIPORT\)$'
check 'VOROVUZ: Dynamic Init'
check 'VOROVUZ: Dynamic Exit'
check '^kernel stopped$'
# The package's files are gone: no system file of it in the last listing.
if sed -n '/^the package.s files left/,/^== 8/p' "$out" | grep -Eiq 'USBBIDI\.SYS|BIDIPORT\.DLL|JOBHOOK\.DLL|QZUSBPRN\.INF'; then
  echo "usb demo: a file of the package is left" >&2
  exit 1
fi
if QZ_ROOT=$root "$build/tools/qzroot" kernel devnodes >/dev/null 2>&1; then
  echo "usb demo: the kernel host still runs" >&2
  exit 1
fi
echo "usb demo: passed"
