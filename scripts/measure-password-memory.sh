#!/usr/bin/env bash
# Measures the peak memory (maximum resident set size) of `kvlctl password`
# changing the password of a simulated fleet while the password file holds
# LINES entries (default 50000: about 1 MiB, the largest file it reads). The
# peak should follow the file's size, not the file's size times the units
# changed at once.
#   scripts/measure-password-memory.sh [BUILD_DIR] [LINES] [UNITS]
# The fleet listens on 127.0.79.1-UNITS, port 65480; where other simulators
# may use them, run the script in a network namespace of its own:
#   unshare -n sh -c 'ip link set lo up && scripts/measure-password-memory.sh'
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
lines=${2:-50000}
units=${3:-40}
export KVL_DEVICE_PASSWORD=measure-old

work=$(mktemp -d)
sim=
trap '[ -n "$sim" ] && kill $sim 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
"$build/bin/kvl-device-sim" --fleet "127.0.79.1-$units" --port 65480 >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do
  grep -q listening "$work/sim.log" && break
  kill -0 "$sim" 2>/dev/null || { cat "$work/sim.log" >&2; exit 1; }
  sleep 0.1
done

# Entries for other units first (10.x.y.z), then one per unit of the fleet
# with the password it has.
awk -v n="$lines" -v u="$units" 'BEGIN {
  for (i = 0; i < n - u; ++i)
    printf "10.%d.%d.%d p%x\n", int(i / 65536) % 256, int(i / 256) % 256, i % 256, i
  for (i = 1; i <= u; ++i) printf "127.0.79.%d measure-old\n", i
}' >"$work/passwords"
chmod 600 "$work/passwords"
echo measure-new >"$work/new"

KVL_PASSWORD_FILE="$work/passwords" /usr/bin/time -v -o "$work/time" \
  "$build/bin/kvlctl" password "127.0.79.1-$units" --no-journal <"$work/new" >"$work/out" || true
tail -n 1 "$work/out"
printf 'password file: %d lines, %d bytes\n' "$lines" "$(stat -c %s "$work/passwords")"
awk -F': ' '/Maximum resident set size/ { printf "kvlctl password, peak RSS: %.1f MB\n", $2 / 1024 }
            /Elapsed \(wall clock\)/ { print "wall clock: " $2 }' "$work/time"
