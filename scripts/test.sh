#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer preset with warnings as
# errors and runs every test, builds the ThreadSanitizer preset and runs the
# threaded modules' tests (platform with the kernel and USB layers, status,
# the simulated printer, qzroot), builds the optimised preset with warnings as
# errors (some warnings appear only there), compiles the rendering code for
# 32-bit x86 so the record layouts are checked there, and, where clang is
# installed, builds the libFuzzer targets from instrumented module objects
# and runs each one a fixed count from a fixed seed (scripts/deps.sh --fuzz
# installs clang).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
cmake --preset dev -DQZ_WERROR=ON >/dev/null
cmake --build --preset dev -j"$jobs"
ctest --preset dev -j"$jobs"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs"
ctest --preset tsan -j"$jobs"
echo "ThreadSanitizer run of the threaded modules: passed"
cmake --preset release -DQZ_WERROR=ON >/dev/null
cmake --build --preset release -j"$jobs"
echo "release build with warnings as errors: passed"
cmake --preset x86-32 >/dev/null
cmake --build --preset x86-32 -j"$jobs"
echo "32-bit layout compile: passed"
if command -v clang++ >/dev/null && command -v clang >/dev/null; then
  cmake --preset clang >/dev/null
  cmake --build --preset clang -j"$jobs"
  ctest --preset clang -j"$jobs"
  echo "fuzz targets: passed"
else
  echo "fuzz targets: skipped (no clang; scripts/deps.sh --fuzz installs it)"
fi
