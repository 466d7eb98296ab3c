#!/usr/bin/env bash
# Installs what is missing, builds, starts a simulated device on 127.0.0.1 and
# opens the configurator window; the simulator stops when the window closes.
# Pass --no-sim to open the window alone.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target kvl-configurator kvl-device-sim kvlctl

sim_pid=
stop_sim() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null; true; }
trap stop_sim EXIT

if [ "${1:-}" != "--no-sim" ]; then
  log=$(mktemp)
  build/bin/kvl-device-sim --kind "${KVL_SIM_KIND:-ok}" --address 127.0.0.1 >"$log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do
    grep -q listening "$log" && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$log" >&2; echo "the simulated device did not start" >&2; exit 1; }
    sleep 0.1
  done
  echo "Simulated device on 127.0.0.1 (log: $log). Type 127.0.0.1 into the address box and press Enter."
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the window on a virtual X server (xvfb-run)." >&2
  xvfb-run -a build/bin/kvl-configurator
else
  build/bin/kvl-configurator
fi
