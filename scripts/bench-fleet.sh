#!/usr/bin/env bash
# Measures the fleet commands side by side in one run:
#   - `kvlctl scan` of a simulated /22 (1,022 units): time and peak memory,
#     against a loop of `kvlctl read` over the same addresses (a sample of
#     READS reads, extrapolated to all 1,022);
#   - a scan with --timeout 2 of 32 listeners that accept and never answer
#     among 200 empty addresses;
#   - `kvlctl apply --plan` changing the volume of 256 units, verified;
#   - how long a scan of silent listeners takes to end after SIGINT;
#   - finding units on a network where empty addresses are silent, as on a
#     LAN: nftables drops everything sent to 127.99.0.0/16, and kvlctl scan,
#     the fleet window's search and nmap (the yardstick) run on the same
#     targets; and the /22 scan against a plain Python client of 64 threads.
#   scripts/bench-fleet.sh [BUILD_DIR] [READS]
# It binds addresses of 127.3.0.0/16, 127.4.0.0/16 and 127.98.0.0/16 on ports
# 65480 and 80, so it runs itself in a network namespace of its own (as root
# there, for port 80 and nftables). nmap and nftables are installed when
# missing.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${KVL_BENCH_IN_NAMESPACE:-}" ]; then
  missing=()
  command -v nft >/dev/null || missing+=(nftables)
  command -v nmap >/dev/null || missing+=(nmap)
  if [ ${#missing[@]} -gt 0 ]; then
    sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
  fi
  exec env KVL_BENCH_IN_NAMESPACE=1 unshare -rn "$0" "$@"
fi
ip link set lo up
# Every address of 127.99.0.0/16 is silent: SYNs to it vanish.
nft add table inet bench
nft add chain inet bench out '{ type filter hook output priority 0; }'
nft add rule inet bench out ip daddr 127.99.0.0/16 drop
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

echo "== a plain Python client (64 threads, two GETs per address) against kvlctl scan, the /22"
python3 - "$KVL_DEVICE_PASSWORD" >"$work/python.txt" <<'PY'
import base64, socket, sys, time
from concurrent.futures import ThreadPoolExecutor
auth = base64.b64encode((":" + sys.argv[1]).encode()).decode()
def get(address, page):
    with socket.create_connection((address, 65480), timeout=2) as s:
        s.sendall(("GET /%s HTTP/1.1\r\nHost: %s:65480\r\nAuthorization: Basic %s\r\n\r\n"
                   % (page, address, auth)).encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        return data.startswith(b"HTTP/1.1 200")
def read(address):
    return get(address, "uiadvanced.html") and get(address, "status")
addresses = ["127.3.%d.%d" % (i // 256, i % 256) for i in range(1, 1023)]
start = time.monotonic()
with ThreadPoolExecutor(64) as pool:
    ok = sum(pool.map(read, addresses))
print("%d %.0f" % (ok, (time.monotonic() - start) * 1000))
PY
read -r py_ok py_ms <"$work/python.txt"
start=$(now)
"$kvlctl" scan --csv 127.3.0.0/22 >"$work/scan22.csv"
scan22=$((($(now) - start) / 1000000))
echo "python: $py_ok units in $py_ms ms; kvlctl scan: $(grep -c ',found,' "$work/scan22.csv") units in $scan22 ms;" \
  "ratio $(awk -v a="$scan22" -v b="$py_ms" 'BEGIN { printf "%.2f", a / b }') (goal: at most 0.5)"

echo "== silent addresses (nftables drops 127.99.0.0/16); 3 units on 127.98.0.1-3"
"$build/bin/kvl-device-sim" --fleet 127.98.0.1-3 --password "$KVL_DEVICE_PASSWORD" >"$work/sim3.log" 2>&1 &
pids+=($!)
wait_for "$work/sim3.log" "listening on" 1
timed_scan() {  # LABEL GOAL ARGS...
  local label=$1 goal=$2
  shift 2
  /usr/bin/time -f "%e %M" -o "$work/t.txt" "$kvlctl" scan --csv "$@" >"$work/s.csv"
  read -r wall rss <"$work/t.txt"
  printf '%-48s %6.2f s  %6.1f MB peak  %2d found  (goal: %s)\n' "$label" "$wall" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$(grep -c ',found,' "$work/s.csv" || true)" "$goal"
}
timed_scan "kvlctl scan: 3 units + silent /24" "1.5 s" 127.98.0.1-3 127.99.1.0/24
timed_scan "kvlctl scan: silent /20" "6 s" 127.99.16.0/20
timed_scan "kvlctl scan: silent /20, --connect-timeout 0.3" "1.2 x nmap" --connect-timeout 0.3 127.99.16.0/20
start=$(now)
nmap -n -sT -Pn -p 65480,80 -T5 --max-retries 0 --min-parallelism 1024 127.99.16.0/20 >/dev/null 2>&1
printf '%-48s %6.2f s\n' "nmap -sT -T5 --min-parallelism 1024: silent /20" \
  "$(awk -v ns=$(($(now) - start)) 'BEGIN { print ns / 1e9 }')"
start=$(now)
nmap -n -sT -Pn -p 65480,80 -T5 --max-retries 0 --min-parallelism 1024 127.98.0.1-3 127.99.1.0/24 >/dev/null 2>&1
printf '%-48s %6.2f s\n' "nmap, same options: 3 units + silent /24" \
  "$(awk -v ns=$(($(now) - start)) 'BEGIN { print ns / 1e9 }')"
timed_scan "kvlctl scan: silent /16, --connect-timeout 0.3" "30 s, 150 MB" --connect-timeout 0.3 127.99.0.0/16
if [ -x "$build/bin/kvl_fleet_window_measure" ]; then
  "$build/bin/kvl_fleet_window_measure" --search "127.98.0.1-3 127.99.1.0/24" | sed 's/$/ (goal: 2 s)/'
fi
