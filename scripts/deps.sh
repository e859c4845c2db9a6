#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build needs and is missing.
# With --fuzz also clang, its runtime libraries and its linker lld, for the
# clang preset (the libFuzzer targets); nothing else needs them.
set -euo pipefail
packages=(cmake ninja-build g++ g++-multilib libgtest-dev libbenchmark-dev libpng-dev liblcms2-dev pkg-config
          libsqlite3-dev libcairo2-dev fonts-dejavu-core libx11-dev xvfb xauth xdotool trayer twm)
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang libclang-rt-dev lld)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
