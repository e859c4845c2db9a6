#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer preset with warnings as
# errors, runs every test, runs each fuzz target briefly (clang), and
# compiles the rendering code for 32-bit x86 so the record layouts are
# checked there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
cmake --preset dev -DQZ_WERROR=ON >/dev/null
cmake --build --preset dev -j"$jobs"
ctest --preset dev -j"$jobs"
# The libFuzzer targets (clang, ASan+UBSan): a short run of each.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs"
ctest --preset fuzz -j"$jobs"
cmake --preset x86-32 >/dev/null
cmake --build --preset x86-32 -j"$jobs"
echo "32-bit layout compile: passed"
