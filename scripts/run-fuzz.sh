#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one for a
# bounded time, starting from the seeds in fuzz/corpus/<target>/, as many at
# once as there are cores (each target is one process on one core).
#   scripts/run-fuzz.sh [seconds per target, default 30]
# Exits non-zero when a target crashes, times out, or a sanitizer reports;
# the input that did it is kept in build-fuzz/fuzz-artifacts/<target>/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${root}/build-fuzz"
seconds="${1:-30}"
targets=(fuzz_page_scanner fuzz_address_notation fuzz_get_reply fuzz_request_reader)
at_once=$(nproc)

if ! [[ "${seconds}" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds per target]" >&2
  exit 2
fi

# Built whole once, not worked in: the sources compile in batches (KVL_UNITY),
# through ccache where it is installed.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
CC=clang CXX=clang++ cmake -S "${root}" -B "${build}" -G Ninja "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVL_UNITY=ON \
  -DKVL_BUILD_GUI=OFF -DKVL_BUILD_TESTS=OFF -DKVL_BUILD_BENCH=OFF -DKVL_BUILD_FUZZ=ON
cmake --build "${build}" -j "${at_once}" --target "${targets[@]}"

logs="${build}/fuzz-logs"
rm -rf "${logs}"
mkdir -p "${logs}"
# Runs one target; its output goes to its log and its exit status to a file.
fuzz() {
  local target=$1
  # New inputs go to the first folder, so the seeds in the tree stay as they are.
  local corpus="${build}/fuzz-corpus/${target}"
  local artifacts="${build}/fuzz-artifacts/${target}/"
  mkdir -p "${corpus}" "${artifacts}"
  local status=0
  "${build}/bin/${target}" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="${artifacts}" \
    "${corpus}" "${root}/fuzz/corpus/${target}" >"${logs}/${target}.log" 2>&1 || status=$?
  echo "${status}" >"${logs}/${target}.status"
}

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "${at_once}" ]; do wait -n || true; done
  echo "== ${target}: ${seconds} s"
  fuzz "${target}" &
done
wait

failed=()
for target in "${targets[@]}"; do
  if [ "$(cat "${logs}/${target}.status")" != 0 ]; then
    failed+=("${target}")
    echo "== ${target} failed:"
    tail -n 60 "${logs}/${target}.log"
  else
    echo "== ${target}: $(grep -E '^Done [0-9]+ runs' "${logs}/${target}.log" || echo "no summary")"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]} (inputs in ${build}/fuzz-artifacts/, output in ${logs}/)" >&2
  exit 1
fi
echo "all fuzz targets ran ${seconds} s without a finding"
