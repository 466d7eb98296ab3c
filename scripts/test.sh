#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   1. the full build (window included) and all its tests, then the Debian
#      package made from it and checked (scripts/test-package.sh);
#   2. the core, kvlctl, the simulator and their tests without Qt, which proves
#      that the core needs no window;
#   3. everything again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   4. the fuzz targets for a bounded time each;
#   5. one short run of the benchmarks, so that they keep working.
# Any failure, sanitizer report or fuzzer crash fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/install-deps.sh

step() { printf '\n=== %s\n' "$*"; }

build_and_test() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

step "full build and tests (build/)"
build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo

step "Debian package from build/"
bash scripts/test-package.sh build

step "core without the window (build-core/)"
build_and_test build-core -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVL_BUILD_GUI=OFF -DKVL_BUILD_BENCH=OFF
if grep -q 'Qt6' build-core/CMakeCache.txt; then
  echo "the build without the window still refers to Qt" >&2
  exit 1
fi

step "sanitizer build and tests (build-asan/)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DKVL_SANITIZE=ON -DKVL_BUILD_BENCH=OFF
unset ASAN_OPTIONS UBSAN_OPTIONS

step "fuzz targets (build-fuzz/)"
bash scripts/run-fuzz.sh "${KVL_FUZZ_SECONDS:-30}"

step "benchmarks, one short run"
build/bin/kvl_bench --benchmark_min_time=0.01

step "all tests passed"
