#!/usr/bin/env bash
# scripts/status-demo.sh picks the build it runs: the one already built
# (release first, as README command 1 leaves it, then dev), else it builds
# release with every core. Run on a copy of the script in a scratch tree
# with stand-in programs that only note their calls (qzroot's first call
# fails, which ends the demo early); cmake is a stand-in too.
#   status-demo-preset.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # what, expected, got
  if [[ $2 != "$3" ]]; then
    echo "FAIL: $1: expected [$2], got [$3]" >&2
    fail=1
  fi
}

# A build folder whose programs note "PRESET ARGS" in calls.log.
fake_build() {
  local dir=$tmp/tree/build/$1
  mkdir -p "$dir/tools" "$dir/outside/profiles"
  for p in tools/qzroot outside/qzprinter outside/qzinstall; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls.log"\nexit 1\n' "$1" "$tmp" >"$dir/$p"
    chmod +x "$dir/$p"
  done
  for p in kv7-ready kb1-error; do echo "device-id = MFG:Tolvar;MDL:${p%%-*};" >"$dir/outside/profiles/$p.profile"; done
}

run() {  # the demo in the scratch tree, without a display or PRESET
  rm -f "$tmp/calls.log" "$tmp/cmake.log"
  (cd "$tmp/tree" && env -u DISPLAY -u PRESET -u BUILD_DIR -u JOBS PATH="$tmp/bin:$PATH" \
    scripts/status-demo.sh >/dev/null 2>&1) || true
}
first_call() { head -n1 "$tmp/calls.log" 2>/dev/null | cut -d' ' -f1-2; }

mkdir -p "$tmp/tree/scripts" "$tmp/bin"
cp "$src/scripts/status-demo.sh" "$tmp/tree/scripts/"
printf '#!/bin/sh\necho "$*" >>"%s/cmake.log"\n' "$tmp" >"$tmp/bin/cmake"
chmod +x "$tmp/bin/cmake"

# Nothing built: release is built, with as many jobs as cores.
run
check "nothing built: cmake calls" "--preset release|--build --preset release -j$(nproc)" \
  "$(paste -sd'|' "$tmp/cmake.log" 2>/dev/null)"

# Only dev built: dev runs, nothing is built.
fake_build dev
run
check "dev built: first program call" "dev init" "$(first_call)"
check "dev built: cmake calls" "" "$(cat "$tmp/cmake.log" 2>/dev/null)"

# Release built too (README command 1): release runs.
fake_build release
run
check "release built: first program call" "release init" "$(first_call)"
check "release built: cmake calls" "" "$(cat "$tmp/cmake.log" 2>/dev/null)"

[[ $fail -eq 0 ]] && echo "status-demo picks the built preset: ok"
exit "$fail"
