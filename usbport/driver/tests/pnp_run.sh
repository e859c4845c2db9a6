#!/usr/bin/env bash
# docs/usb.md's run of the printer node: a scratch root, the fixture and the
# port key, the kernel host, the "qz" printer plugged; its USB node and the
# printer child with their values in "kernel devnodes" and both in
# HKEY_DYN_DATA; unplugged, both leave the dynamic tree. Usage:
# pnp_run.sh QZROOT BUILDROOT FIXTURE
set -euo pipefail
qzroot=$1
buildroot=$2
fixture=$3
QZ_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/qz-usbbidi-pnp.XXXXXX")
export QZ_ROOT
cleanup() {
  "$qzroot" kernel stop >/dev/null 2>&1 || true
  rm -rf "$QZ_ROOT"
}
trap cleanup EXIT
fail() {
  echo "$*" >&2
  exit 1
}
"$qzroot" init --from "$buildroot" >/dev/null
"$qzroot" reg import "$fixture"
"$qzroot" reg set 'HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Ports\USBPRN01' @ '""'
timeout 60 "$qzroot" kernel start | grep -q '^kernel started' || fail "no kernel host"
timeout 60 "$qzroot" usb plug qz | grep -q '^plugged 1-1' || fail "no plug"
# The child comes from the Configuration Manager's worker, a moment after
# the start: look again, up to 100 times.
nodes=""
for _ in $(seq 100); do
  nodes=$(timeout 60 "$qzroot" kernel devnodes)
  grep -q 'Class: Printer' <<<"$nodes" && break
  sleep 0.1
done
echo "$nodes"
grep -q '^    PortName: USBPRN01$' <<<"$nodes" || fail "no PortName on the USB node"
grep -q '^    idPrinterPNP: ' <<<"$nodes" || fail "no idPrinterPNP on the USB node"
grep -Eq '^[0-9a-f]{8} [0-9a-f]{8} LPTENUM\\' <<<"$nodes" || fail "no printer child"
grep -q '^    Class: Printer$' <<<"$nodes" || fail "the child is not of class Printer"
dyn=$(timeout 60 "$qzroot" reg export HKEY_DYN_DATA)
grep -q '"HardWareKey"="LPTENUM' <<<"$dyn" || fail "the child is not in HKEY_DYN_DATA"
grep -q '"HardWareKey"="USB\\\\VID_' <<<"$dyn" || fail "the USB node is not in HKEY_DYN_DATA"
timeout 60 "$qzroot" usb unplug 1-1
dyn=$(timeout 60 "$qzroot" reg export HKEY_DYN_DATA)
if grep -q 'LPTENUM\|VID_' <<<"$dyn"; then fail "still in HKEY_DYN_DATA after the unplug"; fi
timeout 60 "$qzroot" kernel stop | grep -q '^kernel stopped' || fail "no stop"
echo "usbbidi printer node run: passed"
