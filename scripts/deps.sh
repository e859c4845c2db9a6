#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build needs and is missing.
# With --fuzz (the test command's) also clang, its runtime libraries and its
# linker lld, for the clang preset (the libFuzzer targets), and
# clang-format, for the style check (scripts/check-format.sh); nothing else
# needs them.
#
# It prints one line, the packages it installs (nothing when none is
# missing); the package manager's own output goes to build/deps.log
# (DEPS_LOG to change), beside the build's log, and when it fails the
# log's last lines are shown. Exit 0 when everything is there, 1 when the
# installation failed, 2 for bad arguments.
#   scripts/deps.sh [--fuzz]
#   scripts/deps.sh --help
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(cmake ninja-build g++ g++-multilib libgtest-dev libbenchmark-dev libpng-dev liblcms2-dev pkg-config
          libsqlite3-dev libcairo2-dev fonts-dejavu-core libx11-dev xvfb xauth xdotool trayer twm)
case ${1:-} in
  --fuzz) packages+=(clang libclang-rt-dev lld clang-format) ;;
  --help | -h) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
  "") ;;
  *) echo "deps: unknown argument $1 (usage: scripts/deps.sh [--fuzz])" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
log=${DEPS_LOG:-build/deps.log}
mkdir -p "$(dirname "$log")"
echo "deps: installing ${missing[*]} (log: $log)"
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO=sudo
if ! { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"; } \
    >"$log" 2>&1 </dev/null; then
  echo "deps: the package manager failed; the last lines of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
