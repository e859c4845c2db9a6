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
#       The options are checked before anything is installed or built: an
#       option render does not have, a flag given a value, an option
#       without its value, a --pair other than tintmatch and tintmatch4 or
#       an --input that is not there is named in one line. Their numbers
#       are render's to check, after the build.
# Exit 0 when every stage ran; 1 when a stage failed (the first ends the
# job); 2 for a command line that cannot be carried out (render's own
# refusal of a value, after the build, is 2 as well).
# Example: scripts/main.sh --mono
set -euo pipefail
for arg; do
  case $arg in
    --help | -h) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
  esac
done
here=$PWD
cd "$(dirname "$0")/.."
top=$PWD
# The render options, as build/release/tools/render --help lists them.
value_options=" --input --out --pair --model --media --media2 --media3 --inkset --halftone --resolution --band --max-pixels "
flag_options=" --mono --rgb --ink-planes "
bad() {
  echo "main: $*" >&2
  echo "usage: scripts/main.sh [RENDER_OPTIONS...]   (--help tells more)" >&2
  exit 2
}
args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
  arg=${args[i]} name=${args[i]} value='' inline=''
  if [[ $arg == --*=* ]]; then
    name=${arg%%=*} value=${arg#*=} inline=1
  fi
  if [[ $flag_options == *" $name "* ]]; then
    [[ -z $inline ]] || bad "$name takes no value ($arg)"
    continue
  fi
  [[ $value_options == *" $name "* ]] || bad "unknown render option $arg (build/release/tools/render --help lists them)"
  if [[ -z $inline ]]; then
    ((i + 1 < ${#args[@]})) || bad "$name needs a value"
    value=${args[++i]}
  fi
  [[ -n $value ]] || bad "$name needs a value"
  case $name in
    --pair) [[ $value == tintmatch || $value == tintmatch4 ]] ||
      bad "--pair $value: no such library pair (tintmatch or tintmatch4)" ;;
    --input) (cd "$here" && [[ -f $value && -r $value ]]) ||
      bad "--input $value: no such readable file (a path from the folder main.sh is started in)" ;;
  esac
done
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
