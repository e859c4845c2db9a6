#!/usr/bin/env bash
# scripts/main.sh's render options: a wrong one is named in the first line
# of standard error with exit 2 before anything is installed or built, and
# every option the render command's --help lists, in either form (--opt
# VALUE, --opt=VALUE), passes the check and reaches render as given. Run on
# a copy of main.sh in a scratch tree whose deps.sh, cmake and render are
# stand-ins that note their calls.
#   main-options.sh SOURCE_DIR RENDER
set -euo pipefail
src=$1 render=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$(dirname "$0")/checks.sh"

tree=$tmp/tree
mkdir -p "$tree/scripts" "$tree/build/release/tools" "$tmp/bin" "$tmp/here"
cp "$src/scripts/main.sh" "$tree/scripts/"
note() {  # FILE NAME: a stand-in that notes "NAME ARGS" in calls.log and fails with 3
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls.log"\nexit 3\n' "$2" "$tmp" >"$1"
  chmod +x "$1"
}
note "$tree/build/release/tools/render" render
printf '#!/bin/sh\necho "deps $*" >>"%s/calls.log"\n' "$tmp" >"$tree/scripts/deps.sh"
printf '#!/bin/sh\necho "cmake $*" >>"%s/calls.log"\n' "$tmp" >"$tmp/bin/cmake"
chmod +x "$tree/scripts/deps.sh" "$tmp/bin/cmake"
: >"$tmp/here/my.bmp"

run() {  # ARGS...: main.sh from the folder here/; $rc, $tmp/err, $tmp/calls.log
  rm -f "$tmp/calls.log"
  : >"$tmp/calls.log"
  rc=0
  (cd "$tmp/here" && PATH="$tmp/bin:$PATH" timeout 60 "$tree/scripts/main.sh" "$@" >/dev/null 2>"$tmp/err" \
    </dev/null) || rc=$?
}

# A wrong option: named first, then the usage; exit 2, nothing run.
while IFS='|' read -r args first; do
  # shellcheck disable=SC2086 # the words are the arguments
  run $args
  check "main.sh $args: exit code" 2 "$rc"
  check "main.sh $args: the first line" "$first" "$(head -n1 "$tmp/err")"
  check "main.sh $args: the second line" "usage: scripts/main.sh [RENDER_OPTIONS...]   (--help tells more)" \
    "$(sed -n 2p "$tmp/err")"
  check "main.sh $args: nothing installed, built or run" "" "$(cat "$tmp/calls.log")"
done <<'EOF'
--bogus|main: unknown render option --bogus (build/release/tools/render --help lists them)
--mono --bogus=1|main: unknown render option --bogus=1 (build/release/tools/render --help lists them)
--version|main: unknown render option --version (build/release/tools/render --help lists them)
--mono=1|main: --mono takes no value (--mono=1)
--model|main: --model needs a value
--out=|main: --out needs a value
--pair nope|main: --pair nope: no such library pair (tintmatch or tintmatch4)
--input missing.bmp|main: --input missing.bmp: no such readable file (a path from the folder main.sh is started in)
EOF

# Every option of render's help, with a value where it shows one, in both
# forms: the check passes, and render gets them after its own.
spaced=() joined=()
while read -r option value; do
  case $option in --help | --version) continue ;; esac
  if [[ -z $value ]]; then
    spaced+=("$option") joined+=("$option")
    continue
  fi
  case $option in
    --pair) value=tintmatch4 ;;
    --input) value=my.bmp ;;
    *) value=1 ;;
  esac
  spaced+=("$option" "$value") joined+=("$option=$value")
done < <("$render" --help | sed -n 's/^  \(--[a-z0-9-]*\)\( [^ ]*\)\{0,1\}  .*/\1\2/p')
check "render --help lists its options" yes "$( ((${#spaced[@]} > 10)) && echo yes)"
for form in spaced joined; do
  declare -n options=$form
  run "${options[@]}"
  check "main.sh with every render option ($form): standard error" "" "$(cat "$tmp/err")"
  check "main.sh with every render option ($form): what ran" \
    "deps |cmake --preset release|render --out $tree/render-out/tintmatch ${options[*]}" \
    "$(sed 's/^cmake --build.*//' "$tmp/calls.log" | grep . | paste -sd'|')"
  check "main.sh with every render option ($form): exit code (the stand-in render's)" 3 "$rc"
done

[[ $fail -eq 0 ]] && echo "main.sh names a wrong render option before anything runs and passes every render option on: ok"
exit "$fail"
