#!/usr/bin/env bash
# Installs what is missing, builds the optimised preset and runs the main job:
# the render command renders the shipped sample picture as the printer
# driver's rendering stage would, through dibfetch, a colour library and a
# halftoning library: tintmatch + dotscreen into render-out/tintmatch/ and
# tintmatch4 + dotscreen6 into render-out/tintmatch4/ (dot planes, a preview
# of the dots on white paper and a summary line each). Then printerstatus runs
# the status side: portcourier watches the demo printer on a simulated USB
# port for a few polls, publishes its status, meets an unplugged printer and
# ends (docs/status-road.md, "Watching a printer's status"). Then the status
# demo runs in picture mode: prnroster's list and USB device tree and
# inkwatch's pages for a printer on the simulated USB bus (through the kernel
# host and usbbidi) and one on LPT1:, written as pictures into status-out/
# (docs/status-programs.md, "See the status programs"). Last it lists each
# deliverable library with its exports.
#
# Each stage says what it does in one line; the package manager's output
# goes to build/deps.log and the build's own to build/release-build.log,
# whose last lines are shown when a step fails.
#
#   scripts/main.sh [RENDER_OPTIONS...]
#   scripts/main.sh --help
#       RENDER_OPTIONS go to both render runs after their own (the last of
#       an option given twice counts; build/release/tools/render --help
#       lists them): --input my.bmp renders that picture (a path from the
#       folder main.sh is started in). An --out given here would send both
#       runs into one folder, the second's pictures replacing the first's.
# Exit 0 when every stage ran, 1 at the first that failed.
# Example: scripts/main.sh --mono
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."
top=$PWD
case ${1:-} in
  --help | -h) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
esac
log=build/release-build.log
stage() { echo "main: $*"; }

stage "installing what is missing (scripts/deps.sh; log: build/deps.log)"
DEPS_LOG=build/deps.log scripts/deps.sh
stage "building the release preset (log: $log)"
mkdir -p build
if ! { cmake --preset release && cmake --build --preset release -j"$(nproc)"; } >"$log" 2>&1; then
  echo "main: the build failed; the last lines of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
# The render runs start in the caller's folder, so that the paths of its
# arguments mean what they meant there.
what="the sample"
(($#)) && what="with $*"
stage "rendering $what through tintmatch + dotscreen"
(cd "$here" && "$top/build/release/tools/render" --out "$top/render-out/tintmatch" "$@")
stage "rendering $what through tintmatch4 + dotscreen6"
(cd "$here" && "$top/build/release/tools/render" --pair tintmatch4 --out "$top/render-out/tintmatch4" "$@")
stage "watching the demo printer's status (printerstatus)"
build/release/tools/printerstatus
stage "the status programs' pictures (scripts/status-demo.sh)"
env -u DISPLAY PRESET=release scripts/status-demo.sh
stage "the deliverable libraries and their exports"
mapfile -t libs < build/release/deliverables.txt
build/release/tools/list_deliverables build/release/lib "${libs[@]}" | grep -v '^    '
