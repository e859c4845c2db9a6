#!/usr/bin/env bash
# The scripts take a folder of the user's only when it is new, empty or
# their own: scripts/lib/ownfolder.sh's own_folder on a table of cases (a
# refused folder is left exactly as it was, a link's target is never
# emptied), and the two demos with a DEMO_ROOT that holds a file of the
# user's: refused in one line naming it, exit 1, the file kept, nothing built
# or started. Run on copies of the scripts in a scratch tree whose cmake is a
# stand-in that notes its calls.
#   own-folders.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$(dirname "$0")/checks.sh"
# shellcheck source=../lib/ownfolder.sh
. "$src/scripts/lib/ownfolder.sh"
listing() { (cd "$1" 2>/dev/null && find . -mindepth 1 | sort | paste -sd' ') || echo "(no folder)"; }

# own_folder: each case's folder before, whether it is taken, the message.
base=$tmp/cases
mkdir -p "$base/outside"
echo kept >"$base/outside/kept.txt"
while IFS='|' read -r name setup taken said; do
  dir=$base/$name
  eval "$setup"
  before=$(listing "$dir")
  rc=0
  out=$(own_folder demo-tool "$dir" 2>&1) || rc=$?
  if [[ $taken == yes ]]; then
    check "$name: taken" 0 "$rc"
    check "$name: only the mark left" ./.qz-made-by "$(listing "$dir")"
    check "$name: the mark names the tool" demo-tool "$(head -n1 "$dir/.qz-made-by")"
  else
    check "$name: refused" 1 "$rc"
    check "$name: the line" "${said//\$P/$dir}" "$out"
    check "$name: left as it was" "$before" "$(listing "$dir")"
  fi
done <<'EOF'
missing|:|yes|
nested|dir=$base/nested/deeper/root|yes|
empty|mkdir "$dir"|yes|
users|mkdir "$dir"; echo mine >"$dir/mine.txt"|no|demo-tool: $P is not empty and demo-tool did not make it: left as it is (name a new or empty folder)
own|mkdir -p "$dir/run"; echo demo-tool >"$dir/.qz-made-by"; echo old >"$dir/run/old"; echo old >"$dir/registry.db"|yes|
others|mkdir "$dir"; echo other-tool >"$dir/.qz-made-by"|no|demo-tool: $P was made by other-tool, not demo-tool: left as it is
file|echo mine >"$dir"|no|demo-tool: $P is not a folder: left as it is
linked-mark|mkdir "$dir"; echo demo-tool >"$base/fake-mark"; ln -s "$base/fake-mark" "$dir/.qz-made-by"|no|demo-tool: $P is not empty and demo-tool did not make it: left as it is (name a new or empty folder)
link-out|mkdir "$dir"; echo demo-tool >"$dir/.qz-made-by"; ln -s "$base/outside" "$dir/link"|yes|
EOF
check "a link's target is never emptied" kept "$(cat "$base/outside/kept.txt")"
check "the user's file kept" mine "$(cat "$base/users/mine.txt")"

# The demos: a DEMO_ROOT holding a file of the user's.
tree=$tmp/tree
mkdir -p "$tree/scripts/lib" "$tree/status/data" "$tmp/bin"
cp "$src"/scripts/*.sh "$tree/scripts/"
cp "$src"/scripts/lib/*.sh "$tree/scripts/lib/"
cp "$src/status/data/models.cat" "$tree/status/data/"
printf '#!/bin/sh\necho "cmake $*" >>"%s/built.log"\n' "$tmp" >"$tmp/bin/cmake"
chmod +x "$tmp/bin/cmake"
for demo in status-demo usb-demo; do
  root=$tmp/$demo-root
  mkdir -p "$root"
  echo mine >"$root/notes.txt"
  rm -f "$tmp/built.log"
  rc=0
  (cd "$tree" && env -u DISPLAY -u PRESET -u BUILD_DIR PATH="$tmp/bin:$PATH" DEMO_ROOT="$root" \
    timeout 60 "scripts/$demo.sh" >"$tmp/out" 2>"$tmp/err" </dev/null) || rc=$?
  check "$demo: exit code" 1 "$rc"
  check "$demo: the line" \
    "$demo: $root is not empty and $demo did not make it: left as it is (name a new or empty folder)" "$(cat "$tmp/err")"
  check "$demo: the user's file kept" "./notes.txt" "$(listing "$root")"
  check "$demo: nothing built" "" "$(cat "$tmp/built.log" 2>/dev/null)"
done

[[ $fail -eq 0 ]] && echo "the scripts take only a new, empty or own folder and leave everything else: ok"
exit "$fail"
