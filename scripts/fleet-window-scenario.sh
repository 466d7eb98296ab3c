#!/usr/bin/env bash
# Drives the fleet window with the mouse and keyboard, as a technician would,
# on a 1024×600 screen (Xvfb) against a simulated fleet on 127.0.90.1-16:
#   1. a search of 127.0.90.0/27;
#   2. the first eight rows selected with a click and a Shift+click, then
#      "Изменить выбранные…", "IP-адрес" ticked, 127.0.91.1 typed, "Применить":
#      the eight units must move to 127.0.91.1 .. 127.0.91.8, each address
#      once, and the table must show them there, verified;
#   3. a search with a wrong password must show the units that refused it.
# Screenshots of each step go to the folder given (default: a new temporary
# folder). Needs xdotool, xwd and netpbm (scripts/install-deps.sh does not
# install them: this is a manual check, not part of the test run).
# Usage: scripts/fleet-window-scenario.sh [BUILD_DIR] [SHOTS_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shots=${2:-$(mktemp -d)}
mkdir -p "$shots"
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
password=scenario-pw

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "scenario: $*" >&2
  exit 1
}

# Waits up to 20 s for a condition, checking every 0.2 s.
wait_for() {
  for _ in $(seq 100); do
    if eval "$1"; then return 0; fi
    sleep 0.2
  done
  fail "timed out waiting for: $1"
}

shot() { xwd -id "$1" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shots/$2"; }

Xvfb "$display" -screen 0 1024x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
wait_for 'xdpyinfo >/dev/null 2>&1 || xdotool getmouselocation >/dev/null 2>&1'

"$build/bin/kvl-device-sim" --fleet 127.0.90.1-16 --ck-every 4 --port 65480 \
  --password "$password" >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for 'grep -q "listening on" "$work/sim.log"'

open_window() {
  KVL_DEVICE_PASSWORD=$1 XDG_CONFIG_HOME=$work/config \
    "$build/bin/kvl-fleet" 127.0.90.0/27 >"$work/fleet.log" 2>&1 &
  pids+=($!)
  wait_for 'window=$(xdotool search --name "Устройства КВЛ 500 IP" | head -1); [ -n "$window" ]'
  wait_for '[ "$(xdotool getwindowgeometry "$window" | sed -n "s/.*Geometry: //p")" != "" ]'
}

# The window opens at 0,0 without a window manager; the points below are
# those of its widgets at 1024×600.
find_button=(883 21)
first_row=(60 122)
eighth_row=(60 262)
change_button=(88 477)

open_window "$password"
read -r width height < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p')
[ "$width" -le 1024 ] && [ "$height" -le 600 ] || fail "the window is ${width}x$height"
xdotool mousemove "${find_button[@]}" click 1
wait_for '[ "$(grep -c "GET /status" "$work/sim.log")" -ge 16 ]'
sleep 1
shot "$window" fleet-1-search.png

xdotool mousemove "${first_row[@]}" click 1
xdotool keydown shift mousemove "${eighth_row[@]}" click 1 keyup shift
xdotool mousemove "${change_button[@]}" click 1
wait_for 'dialog=$(xdotool search --name "Изменить выбранные" | head -1); [ -n "$dialog" ]'
read -r dx dy < <(xdotool getwindowgeometry "$dialog" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
xdotool mousemove $((dx + 17)) $((dy + 69)) click 1
xdotool mousemove $((dx + 275)) $((dy + 69)) click 1 key ctrl+a
xdotool type --delay 20 127.0.91.1
sleep 1
shot "$dialog" fleet-2-renumbering.png
read -r dw dh < <(xdotool getwindowgeometry "$dialog" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p')
[ $((dy + dh)) -le 600 ] || fail "the dialog runs off the screen (at y $dy, $dh high)"
xdotool mousemove $((dx + dw - 148)) $((dy + dh - 24)) click 1
wait_for '[ "$(grep -c "^moved 127.0.90" "$work/sim.log")" -eq 8 ]'
sleep 3
shot "$window" fleet-3-renumbered.png
for i in $(seq 8); do
  grep -q "^moved 127.0.90.$i to 127.0.91.$i$" "$work/sim.log" || fail "127.0.90.$i did not move to 127.0.91.$i"
done
[ "$(grep '^moved' "$work/sim.log" | awk '{print $4}' | sort | uniq -d)" = "" ] ||
  fail "one address went to two units"
kill "${pids[-1]}"

open_window wrong-password
xdotool mousemove "${find_button[@]}" click 1
wait_for '[ "$(grep -c " 401$" "$work/sim.log")" -ge 8 ]'
sleep 1
shot "$window" fleet-4-wrong-password.png
echo "scenario passed; screenshots in $shots"
