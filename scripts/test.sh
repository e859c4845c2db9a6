#!/usr/bin/env bash
# The CI command. Installs what is missing (clang too, for the fuzz stage),
# then runs the stages, each building only what it runs:
#   dev      the sanitizer preset (ASan+UBSan; the test programs' own
#            sources ASan alone) with warnings as errors, every program and
#            test program, and every test;
#   tsan     the ThreadSanitizer preset: the threaded modules' test programs
#            (platform with the kernel and USB layers, status, the simulated
#            printer, qzroot) and their tests, of the end-to-end preset
#            matrix one case per program and layout kind, of inkwatch's key
#            table two rows (the rest run the same threads);
#   release  the optimised preset with warnings as errors (some warnings
#            appear only there): the deliverables, programs and benchmarks,
#            then the two halftoning test programs, run optimised;
#   x86-32   the rendering code compiled for 32-bit x86, so the record
#            layouts are checked there;
#   portable the portable build (no kernel in x86-64 assembly or
#            intrinsics; unoptimised, no sanitizer): the colour and
#            halftoning test programs, run, so that every kernel's C++
#            form and every small helper's portable branch runs as on
#            another processor;
#   fuzz     clang: the twelve deliverables with clang's warnings as
#            errors, the libFuzzer targets from instrumented module
#            objects, each run a fixed count from a fixed seed, and the
#            render command, run on the sample through both library pairs
#            under ASan and UBSan (whose function check stops a call
#            through another function type than the callee's).
# Each stage prints its name and its time when it ends. In CI (CI=true) a
# missing clang fails the fuzz stage; elsewhere the stage is skipped and
# says so. One stage alone: scripts/test.sh <stage>... (e.g. scripts/test.sh
# tsan); QZ_JOBS sets the build's parallel jobs (default: the cores this
# process may use), QZ_TEST_JOBS the tests' (default: twice QZ_JOBS).
#
#   scripts/test.sh [STAGE...]
#   scripts/test.sh --help
# Exit 0 when every stage passed (or the fuzz stage was skipped), 1 at the
# first that failed, 2 for an unknown stage (named before anything runs).
# Example: QZ_JOBS=4 scripts/test.sh dev
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
  --help | -h) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
esac
for stage in "$@"; do
  case $stage in
    dev | tsan | release | x86-32 | portable | fuzz) ;;
    *)
      echo "test: unknown stage $stage (dev, tsan, release, x86-32, portable, fuzz)" >&2
      echo "usage: scripts/test.sh [STAGE...]   (--help tells more)" >&2
      exit 2
      ;;
  esac
done
scripts/deps.sh --fuzz
jobs=${QZ_JOBS:-$(nproc)}
# Twice as many tests at once as there are cores: many tests spend much of
# their time waiting on other processes, and on two cores the dev stage's
# tests took 15 minutes where one per core took 24. The end-to-end
# tests, which start several programs each, hold a resource: at most two
# of them run at once.
test_jobs=${QZ_TEST_JOBS:-$((2 * jobs))}
stages=("$@")
((${#stages[@]})) || stages=(dev tsan release x86-32 portable fuzz)

# (Each stage runs in a "||" list, where errexit does not hold: its steps
# are chained with &&.)
stage_dev() {
  cmake --preset dev -DQZ_WERROR=ON >/dev/null &&
    cmake --build --preset dev -j"$jobs" &&
    ctest --preset dev -j"$test_jobs"
}
stage_tsan() {
  cmake --preset tsan >/dev/null &&
    cmake --build --preset tsan -j"$jobs" &&
    ctest --preset tsan -j"$test_jobs"
}
stage_release() {
  # Then the halftoning tests, built and run optimised as the libraries
  # ship: the rows' fast paths against their plain models (a fault that
  # only the optimiser makes shows there, not in the dev stage).
  cmake --preset release -DQZ_WERROR=ON >/dev/null &&
    cmake --build --preset release -j"$jobs" &&
    cmake --build --preset release -j"$jobs" --target halftone_tests dotscreen6_tests &&
    build/release/halftone/halftone_tests --gtest_brief=1 &&
    build/release/halftone/dotscreen6/dotscreen6_tests --gtest_brief=1
}
stage_x86-32() {
  cmake --preset x86-32 >/dev/null &&
    cmake --build --preset x86-32 -j"$jobs"
}
stage_portable() {
  cmake --preset portable >/dev/null &&
    cmake --build --preset portable -j"$jobs" &&
    build/portable/colour/colour_tests --gtest_brief=1 &&
    build/portable/colour4/colour4_tests --gtest_brief=1 &&
    build/portable/halftone/halftone_tests --gtest_brief=1 &&
    build/portable/halftone/dotscreen6/dotscreen6_tests --gtest_brief=1
}
stage_fuzz() {
  if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
    if [[ "${CI:-}" == "true" ]]; then
      echo "fuzz: clang is missing (scripts/deps.sh --fuzz installs it)" >&2
      return 1
    fi
    echo "fuzz: skipped (no clang; scripts/deps.sh --fuzz installs it)"
    return 77
  fi
  cmake --preset clang >/dev/null &&
    cmake --build --preset clang -j"$jobs" &&
    ctest --preset clang -j"$test_jobs"
}

total_start=$SECONDS
for stage in "${stages[@]}"; do
  echo "=== stage $stage: started"
  start=$SECONDS
  rc=0
  "stage_$stage" || rc=$?
  took="$(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"
  if ((rc == 77)) && [[ "$stage" == fuzz ]]; then
    echo "=== stage $stage: skipped after $took"
  elif ((rc != 0)); then
    echo "=== stage $stage: FAILED after $took"
    exit 1
  else
    echo "=== stage $stage: passed in $took"
  fi
done
echo "=== all stages (${stages[*]}) ended in $(((SECONDS - total_start) / 60)) min $(((SECONDS - total_start) % 60)) s"
