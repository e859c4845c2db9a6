#!/usr/bin/env bash
# The style check of the test command: every C and C++ source of the tree
# as clang-format formats it with the tree's .clang-format. The style is
# set for Debian's clang-format 14 (scripts/deps.sh --fuzz installs it);
# another version formats some constructs otherwise, so with another
# version, or none, the check is skipped and says so (exit 77); in CI
# (CI=true) that is a failure.
# It lists each file that clang-format would change, with the first of its
# changes, and how to mend them: clang-format -i FILE...
#   scripts/check-format.sh [SOURCE_DIR]
#   scripts/check-format.sh --help
# Exit 0 when no file would change, 1 when some would (or, in CI, when the
# check cannot run), 77 when skipped.
set -euo pipefail
case ${1:-} in
  --help | -h) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
esac
cd "${1:-$(dirname "$0")/..}"
tool=
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null; then tool=$candidate; break; fi
done
if [[ -z $tool ]]; then
  echo "format: skipped (no clang-format; scripts/deps.sh --fuzz installs it)"
  [[ ${CI:-} == true ]] && exit 1
  exit 77
fi
version=$("$tool" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [[ $version != 14 ]]; then
  echo "format: skipped ($tool is version ${version:-unknown}; the style is set for clang-format 14)"
  [[ ${CI:-} == true ]] && exit 1
  exit 77
fi
# The tracked sources when this is a git checkout, else every source below
# the source folder but the build's.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
# One pass over them all, a few processes at once; clang-format names each
# place it would change as "FILE:LINE:COL: ...".
report=$(printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" "$tool" --dry-run 2>&1 || true)
mapfile -t changed < <(grep -o '^[^:]*:[0-9]*:[0-9]*: ' <<<"$report" | cut -d: -f1 | sort -u)
if ((${#changed[@]} == 0)); then
  echo "format: ${#files[@]} sources as clang-format $version formats them"
  exit 0
fi
for f in "${changed[@]}"; do
  echo "format: $f would change:"
  grep -m1 -A2 -F -- "$f:" <<<"$report" | sed 's/^/  /'
done
echo "format: ${#changed[@]} of ${#files[@]} sources would change; mend with: $tool -i FILE..." >&2
exit 1
