#!/usr/bin/env bash
# The scripts as a newcomer first meets them: each answers --help on
# standard output (exit 0, its usage line, nothing built or installed), a
# wrong argument is named in the first line of standard error (exit 2,
# nothing built), and the USB demos run the build that is there (release
# first, as scripts/main.sh leaves it, then dev), building release only when
# neither is. Run on copies of the scripts in a scratch tree whose cmake,
# sudo and apt-get are stand-ins that note their calls, with stand-in
# programs in the fake builds (their first call fails, which ends a demo
# early).
#   scripts-cli.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$(dirname "$0")/checks.sh"

tree=$tmp/tree
mkdir -p "$tree/scripts/lib" "$tree/usbport/driver/tests" "$tmp/bin"
cp "$src"/scripts/*.sh "$tree/scripts/"
cp "$src"/scripts/lib/*.sh "$tree/scripts/lib/"
cp "$src/usbport/driver/tests/runlib.sh" "$tree/usbport/driver/tests/"
for tool in cmake sudo apt-get ctest; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/built.log"\n' "$tool" "$tmp" >"$tmp/bin/$tool"
  chmod +x "$tmp/bin/$tool"
done

run() {  # SCRIPT ARGS...: the script in the scratch tree; $rc, $tmp/out, $tmp/err
  rm -f "$tmp/calls.log" "$tmp/built.log"
  rc=0
  (cd "$tree" && env -u DISPLAY -u PRESET -u BUILD_DIR -u JOBS -u QZ_ROOT PATH="$tmp/bin:$PATH" \
    timeout 60 "scripts/$1" "${@:2}" >"$tmp/out" 2>"$tmp/err" </dev/null) || rc=$?
}
built() { cat "$tmp/built.log" 2>/dev/null; }

# --help: the usage, on standard output, at once.
for script in main.sh test.sh deps.sh status-demo.sh usb-demo.sh usb-port-run.sh doc-commands.sh; do
  run "$script" --help
  check "$script --help: exit code" 0 "$rc"
  check "$script --help: its usage line" yes "$(grep -q "^  scripts/$script\( \|$\)" "$tmp/out" && echo yes)"
  check "$script --help: standard error" "" "$(cat "$tmp/err")"
  check "$script --help: nothing built or installed" "" "$(built)"
done

# A wrong argument: named first, then the usage; exit 2, nothing built.
while IFS='|' read -r script args first; do
  # shellcheck disable=SC2086 # the words are the arguments
  run "$script" $args
  check "$script $args: exit code" 2 "$rc"
  check "$script $args: the first line" "$first" "$(head -n1 "$tmp/err")"
  check "$script $args: nothing built or installed" "" "$(built)"
done <<'EOF'
test.sh|dev nosuch|test: unknown stage nosuch (dev, tsan, release, x86-32, portable, fuzz)
deps.sh|--frob|deps: unknown argument --frob (usage: scripts/deps.sh [--fuzz])
usb-demo.sh|extra|usb-demo: it takes no arguments, not extra
usb-port-run.sh|--frob|usb-port-run: unknown option --frob
usb-port-run.sh|a b|usb-port-run: one BUILD_DIR at most
usb-port-run.sh|nosuch/build|usb-port-run: no build folder nosuch/build
doc-commands.sh||doc-commands: no BUILD_DIR given
doc-commands.sh|nosuch/build|doc-commands: no build folder nosuch/build
EOF

# A build folder whose programs note "PRESET ARGS" in calls.log and fail.
fake_build() {
  local dir=$tree/build/$1
  mkdir -p "$dir/tools" "$dir/outside/profiles" "$dir/install/uninst"
  for p in tools/qzroot tools/usbport outside/qzinstall install/uninst/bidiremove; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls.log"\nexit 1\n' "$1" "$tmp" >"$dir/$p"
    chmod +x "$dir/$p"
  done
  printf 'usb-vendor = 0x1234\nusb-product = 0x0001\n' >"$dir/outside/profiles/qz.profile"
}
first_preset() { head -n1 "$tmp/calls.log" 2>/dev/null | cut -d' ' -f1; }

for script in usb-demo.sh usb-port-run.sh; do
  rm -rf "$tree/build"
  run "$script"
  check "$script, nothing built: the release preset built" \
    "cmake --preset release|cmake --build --preset release -j$(nproc)" "$(built | paste -sd'|')"
  fake_build dev
  run "$script"
  check "$script, dev built: the build it runs" dev "$(first_preset)"
  check "$script, dev built: nothing built" "" "$(built)"
  fake_build release
  run "$script"
  check "$script, release built too: the build it runs" release "$(first_preset)"
  check "$script, release built too: nothing built" "" "$(built)"
done

[[ $fail -eq 0 ]] && echo "the scripts answer --help, name a wrong argument and take the build that is there: ok"
exit "$fail"
