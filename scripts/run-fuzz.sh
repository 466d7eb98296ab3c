#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one for a
# bounded time, starting from the seeds in fuzz/corpus/<target>/.
#   scripts/run-fuzz.sh [seconds per target, default 30]
# Exits non-zero when a target crashes, times out, or a sanitizer reports;
# the input that did it is kept in build-fuzz/fuzz-artifacts/<target>/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${root}/build-fuzz"
seconds="${1:-30}"
targets=(fuzz_page_scanner fuzz_address_notation fuzz_get_reply)

if ! [[ "${seconds}" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds per target]" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S "${root}" -B "${build}" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKVL_BUILD_GUI=OFF -DKVL_BUILD_TESTS=OFF -DKVL_BUILD_BENCH=OFF -DKVL_BUILD_FUZZ=ON
cmake --build "${build}" -j2 --target "${targets[@]}"

failed=()
for target in "${targets[@]}"; do
  # New inputs go to the first folder, so the seeds in the tree stay as they are.
  corpus="${build}/fuzz-corpus/${target}"
  artifacts="${build}/fuzz-artifacts/${target}/"
  mkdir -p "${corpus}" "${artifacts}"
  echo "== ${target}: ${seconds} s"
  if ! "${build}/bin/${target}" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="${artifacts}" \
    "${corpus}" "${root}/fuzz/corpus/${target}"; then
    failed+=("${target}")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]} (inputs in ${build}/fuzz-artifacts/)" >&2
  exit 1
fi
echo "all fuzz targets ran ${seconds} s without a finding"
