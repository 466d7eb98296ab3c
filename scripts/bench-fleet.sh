#!/usr/bin/env bash
# Measures the fleet commands side by side in one run:
#   - `kvlctl scan` of a simulated /22 (1,022 units): time and peak memory,
#     against a loop of `kvlctl read` over the same addresses (a sample of
#     READS reads, extrapolated to all 1,022);
#   - a scan with --timeout 2 of 32 listeners that accept and never answer
#     among 200 empty addresses;
#   - `kvlctl apply --plan` changing the volume of 256 units, verified;
#   - how long a scan of silent listeners takes to end after SIGINT.
#   scripts/bench-fleet.sh [BUILD_DIR] [READS]
# It binds addresses of 127.3.0.0/16 and 127.4.0.0/16 on ports 65480 and 80:
# run it in a network namespace of its own (as root there, for port 80):
#   unshare -rn sh -c 'ip link set lo up && scripts/bench-fleet.sh'
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
reads=${2:-50}
kvlctl=$build/bin/kvlctl
export KVL_DEVICE_PASSWORD=bench-fleet
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s%N; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.0f ms", ns / 1e6 }'; }

wait_for() {  # FILE TEXT COUNT
  for _ in $(seq 200); do
    local n
    n=$(grep -sc "$2" "$1" || true)
    [ "${n:-0}" -ge "$3" ] && return 0
    sleep 0.1
  done
  cat "$1" >&2
  exit 1
}

# Listeners that accept every connection and never send a byte.
silent_listeners() {  # FIRST_ADDRESS_PREFIX COUNT READY_FILE
  python3 - "$1" "$2" "$3" <<'PY' &
import select, socket, sys
prefix, count, ready = sys.argv[1], int(sys.argv[2]), sys.argv[3]
listeners, held = [], []
for i in range(1, count + 1):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((prefix + str(i), 65480))
    s.listen(64)
    listeners.append(s)
open(ready, "w").write("ready\n")
while True:
    for s in select.select(listeners, [], [])[0]:
        held.append(s.accept()[0])
PY
  pids+=($!)
  wait_for "$3" ready 1
}

"$build/bin/kvl-device-sim" --fleet 127.3.0.0/22 --ck-every 8 --password "$KVL_DEVICE_PASSWORD" \
  >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for "$work/sim.log" "listening on" 1
sleep 0.5

echo "== scan of a simulated /22 (1,022 units)"
/usr/bin/time -v "$kvlctl" scan --csv 127.3.0.0/22 >"$work/scan.csv" 2>"$work/time.txt"
found=$(grep -c ',found,' "$work/scan.csv" || true)
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f MB", $2 / 1024}' "$work/time.txt")
echo "units found: $found of 1022; wall time $wall (m:ss); peak RSS of kvlctl $rss"

mapfile -t addresses < <(grep ',found,' "$work/scan.csv" | cut -d, -f1 | head -n "$reads")
start=$(now)
for address in "${addresses[@]}"; do "$kvlctl" read "$address" >/dev/null; done
loop=$(($(now) - start))
scan_start=$(now)
"$kvlctl" scan --csv 127.3.0.0/22 >/dev/null
scan=$(($(now) - scan_start))
awk -v loop="$loop" -v n="${#addresses[@]}" -v scan="$scan" 'BEGIN {
  per = loop / n
  printf "kvlctl read loop: %d reads in %.0f ms, %.1f ms each, extrapolated to 1,022: %.0f ms\n", n, loop / 1e6, per / 1e6, per * 1022 / 1e6
  printf "second scan: %.0f ms; scan is %.1f times faster than the read loop (goal: at most 2 s, 20 times)\n", scan / 1e6, per * 1022 / scan
}'

echo "== 32 silent listeners among 200 empty addresses, --timeout 2"
silent_listeners 127.4.0. 32 "$work/silent.ready"
start=$(now)
"$kvlctl" scan --all --csv --timeout 2 127.4.0.1-232 >"$work/silent.csv"
echo "scan of 232 addresses: $(ms $(($(now) - start))) (goal: at most 6000 ms);" \
  "$(grep -c ',error,' "$work/silent.csv" || true) errors, $(grep -c ',no-answer,' "$work/silent.csv" || true) without answer"

echo "== apply --plan: the volume of 256 units, verified"
{
  echo "device,volume"
  # awk alone: with pipefail, grep | head fails when head closes the pipe early.
  awk -F, '/,found,[^,]*,ok,/ && ++n <= 256 { print $1 "," (n % 90 + 5) }' "$work/scan.csv"
} >"$work/plan.csv"
start=$(now)
status=0
"$kvlctl" apply --plan "$work/plan.csv" >"$work/plan.out" || status=$?
echo "apply --plan of $(($(wc -l <"$work/plan.csv") - 1)) units: $(ms $(($(now) - start))) (goal: at most 4000 ms), exit $status;" \
  "$(tail -n 1 "$work/plan.out")"

echo "== Ctrl+C during a scan of 32 silent listeners (--timeout 600)"
for round in 1 2 3; do
  "$kvlctl" scan --timeout 600 127.4.0.1-32 >/dev/null 2>&1 &
  scan_pid=$!
  sleep 1
  start=$(now)
  kill -INT "$scan_pid"
  status=0
  wait "$scan_pid" || status=$?
  echo "round $round: ended $(ms $(($(now) - start))) after SIGINT, exit $status"
done
