#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   1. the layout of every source against .clang-format;
#   2. the full build (window included, warnings as errors) and all its tests,
#      then the Debian packages, built twice with debhelper in
#      build/debian-package/ and checked (scripts/test-package.sh);
#   3. the core, kvlctl, the simulator and their tests built without Qt, which
#      proves that the core needs no window (their tests ran in step 2);
#   4. everything again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   5. the tests of the code that runs threads (the fleet engine, the probe, the
#      scan and the fleet window), a binary of their own, under ThreadSanitizer;
#   6. the fuzz targets for a bounded time each, as many at once as there are
#      cores;
#   7. one short run of the benchmarks, so that they keep working.
# Any failure, sanitizer report or fuzzer crash fails the run. The builds of
# steps 2 to 6 compile each target in batches of 8 sources (KVL_UNITY), a
# third of the compile time; the packages compile each source alone, so every
# source still builds by itself. Objects are cached by ccache (in .ccache/
# unless CCACHE_DIR says otherwise), so the builds after the first one compile
# little. The tests run more at once than there are cores: most of their time
# is spent waiting on their simulated devices. As root they run in a network
# namespace of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
test_jobs=$((jobs * 4))

bash scripts/install-deps.sh
. scripts/build-type.sh

export CCACHE_DIR="${CCACHE_DIR:-$root/.ccache}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

# Each step says when it started, and the processor time used until then (of
# this script and all it ran, on every core), so that a slow run shows where
# its time went even on a machine shared with others. `times` runs in this
# shell, not in a subshell, which would count none of it.
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file"' EXIT
step() {
  times >"$cpu_file"
  printf '\n=== %s (at %d s, %s CPU s)\n' "$*" "$SECONDS" "$(awk '{
    for (i = 1; i <= NF; i++) { split($i, part, /[ms]/); sum += part[1] * 60 + part[2] }
  } END { printf "%d", sum }' "$cpu_file")"
}

configure() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DKVL_UNITY=ON "$@"
}

# As root the tests run in a network namespace of their own: their simulated
# devices sit at fixed loopback addresses, which another run of the suite on
# the same machine (another checkout, a developer's simulator) would take or
# answer on.
isolate=()
if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  isolate=(unshare --net sh -c 'ip link set lo up && exec "$@"' isolated)
fi
run_tests() {
  (cd "$1" && "${isolate[@]}" ctest --output-on-failure -j "$test_jobs" --timeout 300)
}

step "source layout (clang-format) and the core's folder order"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
bash scripts/check-layers.sh

step "full build and tests (build/)"
configure build "${build_type[@]}" -DKVL_WERROR=ON
cmake --build build -j "$jobs"
run_tests build

step "Debian package from build/"
bash scripts/test-package.sh build

step "core without the window (build-core/), built from the cache"
configure build-core "${build_type[@]}" -DKVL_BUILD_GUI=OFF -DKVL_BUILD_BENCH=OFF -DKVL_WERROR=ON
cmake --build build-core -j "$jobs"
if grep -q 'Qt6' build-core/CMakeCache.txt; then
  echo "the build without the window still refers to Qt" >&2
  exit 1
fi

step "sanitizer build and tests (build-asan/)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DKVL_SANITIZE=ON -DKVL_BUILD_BENCH=OFF \
  -DKVL_WERROR=ON
cmake --build build-asan -j "$jobs"
run_tests build-asan
unset ASAN_OPTIONS UBSAN_OPTIONS

step "thread sanitizer: fleet engine, probe, scan and fleet window tests (build-tsan/)"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
# Unoptimised: it compiles in half the time, and these tests run in seconds.
configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DKVL_TSAN=ON -DKVL_BUILD_BENCH=OFF \
  -DKVL_WERROR=ON
cmake --build build-tsan -j "$jobs" --target kvl_tsan_tests
run_tests build-tsan
unset TSAN_OPTIONS

step "fuzz targets (build-fuzz/)"
bash scripts/run-fuzz.sh "${KVL_FUZZ_SECONDS:-30}"

step "benchmarks, one short run"
build/bin/kvl_bench --benchmark_min_time=0.01

step "all tests passed"
