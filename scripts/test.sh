#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   1. the layout of every source against .clang-format;
#   2. the full build (window included, warnings as errors) and all its tests,
#      then the Debian packages, built twice with debhelper in
#      build/debian-package/ and checked (scripts/test-package.sh);
#   3. the core, kvlctl, the simulator and their tests without Qt, which proves
#      that the core needs no window;
#   4. everything again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   5. the tests of the code that runs threads (the fleet engine, the probe and
#      the fleet window) under ThreadSanitizer;
#   6. the fuzz targets for a bounded time each;
#   7. one short run of the benchmarks, so that they keep working.
# Any failure, sanitizer report or fuzzer crash fails the run. Objects are
# cached by ccache (in .ccache/ unless CCACHE_DIR says otherwise), so the
# builds after the first one compile little.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/install-deps.sh
. scripts/build-type.sh

export CCACHE_DIR="${CCACHE_DIR:-$root/.ccache}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

# Each step says when it started, so that a slow run shows where its time went.
step() { printf '\n=== %s (at %d s)\n' "$*" "$SECONDS"; }

configure() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
}

build_and_test() {
  local dir=$1
  shift
  configure "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

step "source layout (clang-format)"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

step "full build and tests (build/)"
build_and_test build "${build_type[@]}" -DKVL_WERROR=ON

step "Debian package from build/"
bash scripts/test-package.sh build

step "core without the window (build-core/)"
build_and_test build-core "${build_type[@]}" -DKVL_BUILD_GUI=OFF -DKVL_BUILD_BENCH=OFF \
  -DKVL_WERROR=ON
if grep -q 'Qt6' build-core/CMakeCache.txt; then
  echo "the build without the window still refers to Qt" >&2
  exit 1
fi

step "sanitizer build and tests (build-asan/)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DKVL_SANITIZE=ON -DKVL_BUILD_BENCH=OFF \
  -DKVL_WERROR=ON
unset ASAN_OPTIONS UBSAN_OPTIONS

step "thread sanitizer: fleet engine, probe and fleet window tests (build-tsan/)"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
# Unoptimised: it compiles in half the time, and these tests run in seconds.
configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DKVL_TSAN=ON -DKVL_BUILD_BENCH=OFF \
  -DKVL_WERROR=ON
cmake --build build-tsan -j "$jobs" --target kvl_tools_tests kvl_fleet_tests
(cd build-tsan && ctest --output-on-failure -j "$jobs" --timeout 300 \
  -R '^(FleetEngine|FleetReader|FleetPlan|Probe|Scan|ChangeDialog|TFleetModelTest|TFleetWindowTest|PlanPreview)')
unset TSAN_OPTIONS

step "fuzz targets (build-fuzz/)"
bash scripts/run-fuzz.sh "${KVL_FUZZ_SECONDS:-30}"

step "benchmarks, one short run"
build/bin/kvl_bench --benchmark_min_time=0.01

step "all tests passed"
