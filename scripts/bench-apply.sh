#!/usr/bin/env bash
# Measures `kvlctl apply` with read-back verification against one `kvlctl read`
# of the same simulated unit, side by side in one run, and prints both medians
# and their ratio. The goal is a ratio of at most 4.
#   scripts/bench-apply.sh [BUILD_DIR] [ROUNDS]
# The simulator listens on 127.0.0.77:65480; where other simulators may use
# that port, run the script in a network namespace of its own:
#   unshare -n sh -c 'ip link set lo up && scripts/bench-apply.sh'
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-20}
address=127.0.0.77
export KVL_DEVICE_PASSWORD=bench-apply

log=$(mktemp)
"$build/bin/kvl-device-sim" --kind ok --address "$address" >"$log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 50); do
  grep -q listening "$log" && break
  kill -0 "$sim" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done

now() { date +%s%N; }
reads=()
applies=()
for i in $(seq "$rounds"); do
  start=$(now)
  "$build/bin/kvlctl" read "$address" >/dev/null
  reads+=($(($(now) - start)))
  # Every apply changes the volume, so that each one is a real change.
  start=$(now)
  "$build/bin/kvlctl" apply "$address" --set "volume=$((40 + i % 2))" >/dev/null
  applies+=($(($(now) - start)))
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
read_ns=$(median "${reads[@]}")
apply_ns=$(median "${applies[@]}")
awk -v r="$read_ns" -v a="$apply_ns" -v n="$rounds" 'BEGIN {
  printf "rounds: %d\nkvlctl read, median:                %.1f ms\n", n, r / 1e6
  printf "kvlctl apply (verified), median:    %.1f ms\n", a / 1e6
  printf "apply / read:                       %.2f (goal: at most 4)\n", a / r
}'
