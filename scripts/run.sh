#!/usr/bin/env bash
# Installs what is missing, builds, starts a simulated device on 127.0.0.1 and
# opens the configurator window; the simulator stops when the window closes.
# Pass --no-sim to open the window alone, or --fleet to start a simulated fleet
# of 254 units on 127.0.1.1 .. 127.0.1.254 (every fourth a CK) and open the
# fleet window with that network in its address field.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
. scripts/build-type.sh
cmake -S . -B build -G Ninja "${build_type[@]}"
cmake --build build -j "$(nproc)" --target kvl-configurator kvl-fleet kvl-device-sim kvlctl

sim_pid=
stop_sim() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null; true; }
trap stop_sim EXIT

mode=${1:-}
fleet=127.0.1.0/24
window=(build/bin/kvl-configurator)
sim=(build/bin/kvl-device-sim --kind "${KVL_SIM_KIND:-ok}" --address 127.0.0.1)
if [ "$mode" = "--fleet" ]; then
  # Beside the single simulated unit on 127.0.0.1, and on its port only (no root needed).
  window=(build/bin/kvl-fleet "$fleet")
  sim=(build/bin/kvl-device-sim --fleet "$fleet" --ck-every 4 --port 65480)
fi

if [ "$mode" != "--no-sim" ]; then
  log=$(mktemp)
  "${sim[@]}" >"$log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do
    grep -q listening "$log" && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$log" >&2; echo "the simulated device did not start" >&2; exit 1; }
    sleep 0.1
  done
  if [ "$mode" = "--fleet" ]; then
    echo "Simulated fleet on $fleet (log: $log). Press «Найти» in the fleet window."
  else
    echo "Simulated device on 127.0.0.1 (log: $log). Type 127.0.0.1 into the address box and press Enter."
  fi
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the window on a virtual X server (xvfb-run)." >&2
  xvfb-run -a "${window[@]}"
else
  "${window[@]}"
fi
