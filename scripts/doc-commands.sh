#!/usr/bin/env bash
# Checks the manuals against the tools: every relative link of README.md and
# docs/*.md leads to a file of the tree, and every fenced `sh` block of
# docs/*.md runs to the end (bash -e) from the project's folder, with
# build/release/ and build/dev/ taken to be BUILD_DIR. Each block gets a
# temporary folder of its own as TMPDIR (its `mktemp -d` roots land there);
# a root left with a kernel host is stopped, and the folder removed.
# Usage: scripts/doc-commands.sh BUILD_DIR
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: doc-commands.sh BUILD_DIR}" && pwd)
cd "$src"
failed=0

# Links: [text](path) with a relative path, checked from the page's folder.
for page in README.md docs/*.md; do
  dir=$(dirname "$page")
  while IFS= read -r link; do
    target=${link%%#*}
    [[ -z "$target" ]] && continue
    if [[ ! -e "$dir/$target" ]]; then
      echo "doc-commands: $page links to $link, which does not exist"
      failed=1
    fi
  done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*://')
done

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
    if ! out=$(cd "$src" && TMPDIR="$tmp" timeout 300 bash -euo pipefail -c "$script" 2>&1 </dev/null); then
      echo "doc-commands: block $n of $page failed:"
      printf '%s\n' "$script" | sed 's/^/    | /'
      printf '%s\n' "$out" | tail -n 20 | sed 's/^/    > /'
      failed=1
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

echo "doc-commands: $blocks runnable blocks"
exit "$failed"
