#!/usr/bin/env bash
# usbport against usbbidi on the kernel host: a scratch root, the fixture,
# the "qz" printer plugged; the port listed (and its port key made), its
# device ID, a status reply and a few printed bytes in the bus log. Usage:
# run.sh QZROOT USBPORT BUILDROOT FIXTURE
set -euo pipefail
qzroot=$1
usbport=$2
buildroot=$3
fixture=$4
. "$(dirname "$0")/../../../usbport/driver/tests/runlib.sh"
run_root usbport-run "$qzroot"
"$qzroot" init --from "$buildroot" >/dev/null
"$qzroot" reg import "$fixture"
expect '^kernel started' "$qzroot" kernel start
expect '^plugged 1-1' "$qzroot" usb plug qz
expect '^USBPRN01$' "$usbport" enum
expect 'Print\\Ports\\USBPRN01\]' "$qzroot" reg export 'HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Ports'
expect '^device id MFG:Tolvar;CMD:QZ,ESCPL2;MDL:QZ-USB;CLS:PRINTER;DES:Tolvar QZ-USB;$' "$usbport" devid USBPRN01
# "DBS:NO;DWS:NO;DOC:NO;DSC:NO;" (28 bytes) after its length word.
expect '^reply 30 bytes' "$usbport" status USBPRN01
expect '^DSC=NO$' "$usbport" status USBPRN01
expect '^wrote 5 of 5 bytes$' "$usbport" print USBPRN01 --text hello
expect ' write 5/5 68656c6c6f$' "$qzroot" usb log 1-1
expect '^kernel stopped' "$qzroot" kernel stop
echo "usbport run: passed"
