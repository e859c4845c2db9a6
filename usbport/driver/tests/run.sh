#!/usr/bin/env bash
# docs/usb.md's run of usbbidi: a scratch root, the fixture, the kernel host,
# the "qz" printer plugged, its device ID, status byte and device count read
# through qzroot, unplugged and plugged again under the same port. Usage:
# run.sh QZROOT BUILDROOT FIXTURE
set -euo pipefail
qzroot=$1
buildroot=$2
fixture=$3
. "$(dirname "$0")/runlib.sh"
run_root usbbidi-run "$qzroot"
"$qzroot" init --from "$buildroot" >/dev/null
"$qzroot" reg import "$fixture"
expect '^kernel started' "$qzroot" kernel start
expect '^plugged 1-1' "$qzroot" usb plug qz
# The device ID with its big-endian length word first: 0x0044 = 68 bytes, "MFG:".
expect '^status 0x00000000 count 68 data 00444d46473a' "$qzroot" dev ioctl USBPRN01 17 --out 128
# The size code: the length word alone, and the ID's size as its count.
expect '^status 0x00000000 count 68 data 0044$' "$qzroot" dev ioctl USBPRN01 0x160010 --out 2
expect '^status 0x00000000 count 4 data 18000000' "$qzroot" dev ioctl USBPRN01 0x22200C --out 4
expect '^status 0x00000000 count 4 data 01000000' "$qzroot" dev ioctl USBPRN01 0x222000 --out 4
"$qzroot" usb unplug 1-1
expect '^plugged 1-1' "$qzroot" usb plug qz
expect '^status 0x00000000 count 4 data 01000000' "$qzroot" dev ioctl USBPRN01 0x222000 --out 4
expect '^kernel stopped' "$qzroot" kernel stop
echo "usbbidi run: passed"
