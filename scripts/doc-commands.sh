#!/usr/bin/env bash
# Checks the manuals, README.md and docs/*.md, against the tree and the
# tools, as a newcomer meets them after scripts/main.sh:
#   - links: every relative link leads to a file of the tree, and one with
#     #ANCHOR (also a link within its own page) to a heading of that page,
#     by the anchors the page's headings get (lower case, punctuation left
#     out, blanks as hyphens, -1, -2 ... after repeats);
#   - references in words: see "TITLE", "TITLE" below and "TITLE" above
#     name a heading of the same page (others are links);
#   - paths: every path a page names, in backticks or in a code block, that
#     begins with a folder or file of the tree exists: a source path in the
#     tree; build/release/... and build/dev/... as a file of BUILD_DIR or an
#     output its build knows (the benches too), a test program (*_tests,
#     made by the dev build alone) only under build/dev/, and under
#     build/dev/ nothing the release build makes as well; what
#     scripts/main.sh and the demos write (render-out/, status-out/, the
#     logs, the demo roots) by its names; build/clang/, build/tsan/ and
#     build/x86-32/ paths by their source folder. A path with a
#     placeholder (<preset>, PRESET, *, $VAR, ...) is not checked;
#   - every fenced `sh` block of docs/*.md runs to the end (bash -e) from
#     the project's folder, with build/release/ and build/dev/ taken to be
#     BUILD_DIR. Each block gets a temporary folder of its own as TMPDIR
#     (its `mktemp -d` roots land there); a root left with a kernel host is
#     stopped, and the folder removed.
#
#   scripts/doc-commands.sh BUILD_DIR
#   scripts/doc-commands.sh --help
# Each failing check is named in a line of its own; the last line says that
# every check passed, or how many failed. Exit 0 when every check passed, 1
# when one did not, 2 for bad arguments.
# Example: scripts/doc-commands.sh build/dev
set -uo pipefail
usage() { sed -n '2,/^set -uo/{/^set -uo/d;s/^# \{0,1\}//;p}' "$0"; }
bad() {
  echo "doc-commands: $*" >&2
  echo "usage: scripts/doc-commands.sh BUILD_DIR   (--help tells more)" >&2
  exit 2
}
case ${1:-} in
  --help | -h) usage; exit 0 ;;
  "") bad "no BUILD_DIR given" ;;
  -*) bad "unknown option $1" ;;
esac
(($# == 1)) || bad "one BUILD_DIR only"
src=$(cd "$(dirname "$0")/.." && pwd)
[[ -d $1 ]] || bad "no build folder $1"
build=$(cd "$1" && pwd)
cd "$src"
pages=(README.md docs/*.md)
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The text of the pages outside their code blocks, a paragraph a line
# ("PAGE<TAB>TEXT"), and the headings ("PAGE<TAB>ANCHOR<TAB>TITLE").
for page in "${pages[@]}"; do
  awk -v page="$page" -v prose="$work/prose" -v heads="$work/heads" -v code="$work/code" '
    function flush() { if (para != "") print page "\t" para >> prose; para = "" }
    /^```/ { flush(); infence = !infence; next }
    infence { print page "\t" $0 >> code; next }
    /^#+ / {
      flush()
      title = $0; sub(/^#+ +/, "", title); sub(/ +#*$/, "", title)
      plain = title; gsub(/`/, "", plain)
      anchor = tolower(plain)
      gsub(/[^a-z0-9 _-]/, "", anchor); gsub(/ /, "-", anchor)
      n = seen[anchor]++
      if (n) anchor = anchor "-" n
      print page "\t" anchor "\t" plain >> heads
      next
    }
    /^[[:space:]]*$/ { flush(); next }
    { line = $0; sub(/^[ \t]+/, "", line); para = para (para == "" ? "" : " ") line }
    END { flush() }' "$page"
done
touch "$work/prose" "$work/heads" "$work/code"

# Links.
while IFS=$'\t' read -r page link; do
  dir=$(dirname "$page")
  target=${link%%#*}
  anchor=
  [[ $link == *"#"* ]] && anchor=${link#*#}
  file=$page
  if [[ -n $target ]]; then
    file=$dir/$target
    if [[ ! -e $file ]]; then
      echo "doc-commands: $page links to $link: there is no $target"
      failed=$((failed + 1))
      continue
    fi
    file=$(realpath --relative-to="$src" "$file")
  fi
  if [[ -n $anchor ]] && ! grep -q "^$file"$'\t'"$anchor"$'\t' "$work/heads"; then
    echo "doc-commands: $page links to $link: $file has no heading with the anchor #$anchor"
    failed=$((failed + 1))
  fi
done < <(awk -F'\t' '{
    text = $2
    while (match(text, /\]\([^)]*\)/)) {
      link = substr(text, RSTART + 2, RLENGTH - 3); text = substr(text, RSTART + RLENGTH)
      if (link !~ /^[a-z]+:/) print $1 "\t" link
    }
  }' "$work/prose")

# References in words.
while IFS=$'\t' read -r page title; do
  if ! awk -F'\t' -v p="$page" -v t="$title" '$1 == p && $3 == t { found = 1 } END { exit !found }' "$work/heads"; then
    echo "doc-commands: $page refers to \"$title\", which is no heading of the page (a link names another page's)"
    failed=$((failed + 1))
  fi
done < <(awk -F'\t' '{
    text = $2
    while (match(text, /[Ss]ee "[^"]+"|"[^"]+" (below|above)/)) {
      ref = substr(text, RSTART, RLENGTH); text = substr(text, RSTART + RLENGTH)
      sub(/^[Ss]ee /, "", ref); sub(/ (below|above)$/, "", ref)
      gsub(/"/, "", ref); gsub(/`/, "", ref)
      print $1 "\t" ref
    }
  }' "$work/prose")

# Paths.
ninja -C "$build" -t targets all 2>/dev/null | sed 's/: [^:]*$//; s|^'"$build"'/||' | sort -u >"$work/targets"
tops=$(cd "$src" && ls -A | grep -vx '\.git' | paste -sd'|')
made_by_run() {  # what scripts/main.sh and the demos write, not the build
  [[ $1 =~ ^build/(deps\.log|release-build\.log)$ ||
     $1 =~ ^build/[^/]+/(status-demo-root|usb-demo-root)(/.*)?$ ||
     $1 =~ ^render-out(/tintmatch4?(/(dots-(cyan|magenta|yellow|black|extra[123])|ink-[a-z0-9]+|preview)\.png)?)?$ ||
     $1 =~ ^status-out(/(list|tree|status-[012]|desktop)\.(png|txt))?$ ]]
}
in_build() {  # REST: a file of BUILD_DIR or an output its build knows
  [[ -e $build/$1 ]] || grep -qxF -- "$1" "$work/targets"
}
check_path() {  # PAGE PATH
  local page=$1 path=${2%/} rest
  made_by_run "$path" && return 0
  case $path in
    build/release/* | build/dev/*)
      rest=${path#build/*/}
      if ! in_build "$rest"; then
        echo "doc-commands: $page names $2, which no build makes"
        failed=$((failed + 1))
      elif [[ $path == build/release/* && ${rest##*/} == *_tests ]]; then
        echo "doc-commands: $page names $2: the release build makes no test programs (build/dev/$rest)"
        failed=$((failed + 1))
      elif [[ $path == build/dev/* && ${rest##*/} != *_tests && $rest != Testing/* ]]; then
        echo "doc-commands: $page names $2: the release build makes it too (build/release/$rest)"
        failed=$((failed + 1))
      fi
      ;;
    build/clang/* | build/tsan/* | build/x86-32/*)
      rest=${path#build/*/}
      if [[ ! -d $src/$(dirname "$rest") ]]; then
        echo "doc-commands: $page names $2, whose source folder $(dirname "$rest") does not exist"
        failed=$((failed + 1))
      fi
      ;;
    build | build/release | build/dev | build/clang | build/tsan | build/x86-32) ;;  # the build folders themselves
    *)
      if [[ ! -e $src/$path ]]; then
        echo "doc-commands: $page names $2, which is not in the tree"
        failed=$((failed + 1))
      fi
      ;;
  esac
}
while IFS=$'\t' read -r page path; do
  check_path "$page" "$path"
done < <(awk -F'\t' -v tops="$tops" '
    function words(page, text,   n, w, i) {
      n = split(text, w, /[][ \t=()"'"'"',;|]+/)
      for (i = 1; i <= n; i++) {
        sub(/[.:]+$/, "", w[i])
        if (w[i] !~ ("^(" tops "|build|render-out|status-out)(/|$)")) continue
        if (w[i] !~ /\//) continue
        # A placeholder: <...>, a glob, a variable, an ellipsis, an upper-case word.
        if (w[i] ~ /[<>*$%{}]|\.\.\./ || w[i] ~ /(^|\/)[A-Z][A-Z0-9_]*(\/|$)/) continue
        print page "\t" w[i]
      }
    }
    FILENAME ~ /prose$/ {
      text = $2
      while (match(text, /`[^`]+`/)) {
        words($1, substr(text, RSTART + 1, RLENGTH - 2)); text = substr(text, RSTART + RLENGTH)
      }
      next
    }
    { words($1, $2) }' "$work/prose" "$work/code" | sort -u)

# The runnable blocks.
blocks=0
for page in docs/*.md; do
  n=0
  while IFS= read -r -d '' block; do
    n=$((n + 1))
    blocks=$((blocks + 1))
    tmp=$(mktemp -d)
    script=${block//build\/release\//@BUILD@/}
    script=${script//build\/dev\//@BUILD@/}
    script=${script//@BUILD@/$build}
    if ! out=$(cd "$src" && TMPDIR="$tmp" env -u DISPLAY timeout 300 bash -euo pipefail -c "$script" 2>&1 </dev/null); then
      echo "doc-commands: block $n of $page failed:"
      printf '%s\n' "$script" | sed 's/^/    | /'
      printf '%s\n' "$out" | tail -n 20 | sed 's/^/    > /'
      failed=$((failed + 1))
    fi
    for root in "$tmp"/*/; do
      [[ -f "$root/registry.db" ]] && "$build/tools/qzroot" --root "$root" kernel stop >/dev/null 2>&1
    done
    rm -rf "$tmp"
  done < <(awk '
    /^```sh[[:space:]]*$/ { inblock = 1; text = ""; next }
    /^```/ && inblock { printf "%s%c", text, 0; inblock = 0; next }
    inblock { text = text $0 "\n" }' "$page")
done

if ((failed == 0)); then
  echo "doc-commands: every check passed: the links, references in words and paths of ${#pages[@]} pages, and $blocks runnable blocks"
  exit 0
fi
echo "doc-commands: $failed of the checks failed (each named above); $blocks runnable blocks"
exit 1
