#!/usr/bin/env bash
# scripts/status-demo.sh picks the build it runs: the one already built
# (release first, as scripts/main.sh leaves it, then dev), else it builds
# release with every core; --help and bad arguments are answered before
# anything is built. Run on a copy of the script (with the model catalogue
# it reads) in a scratch tree with stand-in programs that only note their
# calls (qzroot's first call fails, which ends the demo early); cmake is a
# stand-in too.
#   status-demo-preset.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$(dirname "$0")/checks.sh"

# A build folder whose programs note "PRESET ARGS" in calls.log.
fake_build() {
  local dir=$tmp/tree/build/$1
  mkdir -p "$dir/tools" "$dir/outside/profiles"
  for p in tools/qzroot outside/qzprinter outside/qzinstall; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls.log"\nexit 1\n' "$1" "$tmp" >"$dir/$p"
    chmod +x "$dir/$p"
  done
  for p in kv7-ink-low kb1-error; do echo "device-id = MFG:Tolvar;MDL:${p%%-*};" >"$dir/outside/profiles/$p.profile"; done
}

run() {  # the demo in the scratch tree, without a display or PRESET; its exit code in $rc
  rm -f "$tmp/calls.log" "$tmp/cmake.log"
  rc=0
  (cd "$tmp/tree" && env -u DISPLAY -u PRESET -u BUILD_DIR -u JOBS PATH="$tmp/bin:$PATH" \
    scripts/status-demo.sh "$@" >"$tmp/out" 2>"$tmp/err") || rc=$?
}
first_call() { head -n1 "$tmp/calls.log" 2>/dev/null | cut -d' ' -f1-2; }

mkdir -p "$tmp/tree/scripts/lib" "$tmp/tree/status/data" "$tmp/bin"
cp "$src/scripts/status-demo.sh" "$tmp/tree/scripts/"
cp "$src/scripts/lib/ownfolder.sh" "$tmp/tree/scripts/lib/"
cp "$src/status/data/models.cat" "$tmp/tree/status/data/"
printf '#!/bin/sh\necho "$*" >>"%s/cmake.log"\n' "$tmp" >"$tmp/bin/cmake"
chmod +x "$tmp/bin/cmake"

# --help and a misspelt profile or option: answered at once, nothing built.
run --help
check "--help: exit code" 0 "$rc"
check "--help: its usage line" 1 "$(grep -c '^  scripts/status-demo.sh \[--xvfb\] \[USB_PROFILE \[LPT_PROFILE\]\]$' "$tmp/out")"
check "--help: cmake calls" "" "$(cat "$tmp/cmake.log" 2>/dev/null)"
for args in nosuch "kv7-ready kb1-eror" --frob "a b c"; do
  # shellcheck disable=SC2086 # the words are the arguments
  run $args
  check "$args: exit code" 2 "$rc"
  check "$args: cmake calls" "" "$(cat "$tmp/cmake.log" 2>/dev/null)"
  check "$args: the usage after the reason" 2 "$(grep -c '^status-demo: \|^usage: ' "$tmp/err")"
done
run kv7-ready kb1-eror
check "a misspelt profile is named" 1 "$(grep -c '^status-demo: no preset profile kb1-eror ' "$tmp/err")"
# A model that may not be asked on USB (KB1) only as the LPT printer.
run kb1-ready kv7-ready
check "kb1 on USB: exit code" 2 "$rc"
check "kb1 on USB: named" 1 "$(grep -c '^status-demo: kb1-ready: the model is not asked on USB ' "$tmp/err")"
check "kb1 on USB: cmake calls" "" "$(cat "$tmp/cmake.log" 2>/dev/null)"

# Nothing built: release is built, with as many jobs as cores.
run
check "nothing built: cmake calls" "--preset release|--build --preset release -j$(nproc)" \
  "$(paste -sd'|' "$tmp/cmake.log" 2>/dev/null)"

# Only dev built: dev runs, nothing is built.
fake_build dev
run
check "dev built: first program call" "dev init" "$(first_call)"
check "dev built: cmake calls" "" "$(cat "$tmp/cmake.log" 2>/dev/null)"

# Release built too (as scripts/main.sh leaves it): release runs.
fake_build release
run
check "release built: first program call" "release init" "$(first_call)"
check "release built: cmake calls" "" "$(cat "$tmp/cmake.log" 2>/dev/null)"

[[ $fail -eq 0 ]] && echo "status-demo picks the built preset: ok"
exit "$fail"
