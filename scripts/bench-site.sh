#!/usr/bin/env bash
# Measures `kvlctl check`, `check --map` and `report` over scan files of sites
# of 4,096, 16,384 and 65,536 units (scripts/site-scan.py), side by side: the
# wall time and the peak resident memory of each run. Goals: the map and the
# report of 16,384 units within 8 s, of 65,536 within 30 s.
#   scripts/bench-site.sh [BUILD_DIR] [UNITS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(4096 16384 65536)
kvlctl="$build/bin/kvlctl"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs kvlctl with the arguments; prints "SECONDS MEGABYTES". Exit 3 (the
# site's errors, which the generated sites have) counts as a run.
measure() {
  local status=0
  /usr/bin/time -f '%e %M' -o "$work/time" "$kvlctl" "$@" >/dev/null 2>"$work/err" || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    echo "kvlctl $* exited $status:" >&2
    cat "$work/err" >&2
    exit 1
  fi
  # time writes "Command exited with non-zero status 3" before its line.
  tail -n 1 "$work/time" | awk '{printf "%.2f %.0f", $1, $2 / 1024}'
}

printf '%8s  %16s  %16s  %16s\n' units "check" "check --map" "report"
for units in "${sizes[@]}"; do
  scan="$work/site-$units.csv"
  scripts/site-scan.py "$units" >"$scan"
  read -r check_s check_mb <<<"$(measure check --from "$scan")"
  read -r map_s map_mb <<<"$(measure check --from "$scan" --map "$work/map.svg")"
  read -r report_s report_mb <<<"$(measure report --from "$scan" -o "$work/report.html")"
  printf '%8s  %6s s %5s MB  %6s s %5s MB  %6s s %5s MB\n' "$units" "$check_s" "$check_mb" \
    "$map_s" "$map_mb" "$report_s" "$report_mb"
done
echo "goals: map and report of 16384 units within 8 s, of 65536 within 30 s"
