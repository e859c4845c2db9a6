#!/usr/bin/env bash
# Installs what is missing, builds the optimised preset and runs the main job:
# the render command converts the shipped sample picture through dibfetch and
# tintmatch, as the printer driver's rendering stage would, and writes the
# ink planes and a preview into render-out/. Then it lists each deliverable
# library built so far with its exports.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
build/release/tools/render --out render-out "$@"
mapfile -t libs < build/release/deliverables.txt
build/release/tools/list_deliverables build/release/lib "${libs[@]}" | grep -v '^    '
