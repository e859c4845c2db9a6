#!/usr/bin/env bash
# Installs what is missing, builds the optimised preset and runs the main job.
# Until the render command exists, the main job opens each deliverable built
# so far by file name and lists its exports.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
mapfile -t libs < build/release/deliverables.txt
build/release/tools/list_deliverables build/release/lib "${libs[@]}"
