#!/usr/bin/env bash
# Measures the journal of changes, side by side in one run:
#  - a verified `kvlctl apply` with the journal against one with --no-journal
#    (medians and their ratio; goal: at most 1.1);
#  - what a pending row's wait for the disk costs: the same one-row commits
#    into a copy of that journal as they were (synchronous=NORMAL) and each
#    followed by a sync of the log, as a pending row's is (synchronous=FULL
#    does that), in the folder of the journals;
#  - a plan of 256 units with the journal (goal: under 1 s);
#  - `kvlctl history` of a journal of 100,000 changes (goal: at most 0.2 s)
#    and the journal's bytes per change (goal: at most 2 KB).
#   scripts/bench-journal.sh [BUILD_DIR] [ROUNDS]
# Simulators listen on 127.16.200.1 and 127.16.210.1-127.16.211.0 (port
# 65480); the sqlite3 program builds the large journal.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
# A median of 20 rounds moved by 0.02 from run to run, as much as the margin
# to the goal; 40 rounds give a steadier ratio.
rounds=${2:-40}
export KVL_DEVICE_PASSWORD=bench-journal
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
kvlctl="$build/bin/kvlctl"

start_sim() {  # LOG ARGS...
  local log=$1
  shift
  "$build/bin/kvl-device-sim" "$@" --port 65480 >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q listening "$log" && return
    sleep 0.1
  done
  cat "$log" >&2
  exit 1
}
now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

start_sim "$work/unit.log" --address 127.16.200.1
with=()
without=()
for i in $(seq "$rounds"); do
  start=$(now)
  "$kvlctl" apply 127.16.200.1 --set "volume=$((40 + i % 2))" --journal "$work/apply.sqlite3" >/dev/null
  with+=($(($(now) - start)))
  start=$(now)
  "$kvlctl" apply 127.16.200.1 --set "volume=$((42 + i % 2))" --no-journal >/dev/null
  without+=($(($(now) - start)))
done
with_ns=$(median "${with[@]}")
without_ns=$(median "${without[@]}")
echo "apply with journal:    $((with_ns / 1000)) us (median of $rounds)"
echo "apply without journal: $((without_ns / 1000)) us (median of $rounds)"
awk -v a="$with_ns" -v b="$without_ns" 'BEGIN {printf "ratio: %.2f (goal <= 1.1)\n", a / b}'

commits=200
for mode in NORMAL FULL; do
  cp "$work/apply.sqlite3" "$work/sync.sqlite3"
  cp "$work/apply.sqlite3-wal" "$work/sync.sqlite3-wal"
  {
    echo "PRAGMA synchronous=$mode;"
    for _ in $(seq "$commits"); do
      echo "INSERT INTO changes (time, program, batch, device, device_after, kind, status, reason,
              before, wanted, after, changes, undoes)
            SELECT time, program, batch, device, device_after, kind, 'pending', '', before,
                   wanted, NULL, changes, 0 FROM changes WHERE id = 1;"
    done
  } >"$work/commits.sql"
  start=$(now)
  sqlite3 "$work/sync.sqlite3" <"$work/commits.sql"
  commit_ns=$((($(now) - start) / commits))
  rm -f "$work"/sync.sqlite3*
  echo "pending row commit, synchronous=$mode: $((commit_ns / 1000)) us (mean of $commits)"
done

start_sim "$work/fleet.log" --fleet 127.16.210.1-127.16.211.0
{
  echo "device,volume"
  for i in $(seq 1 255); do echo "127.16.210.$i,33"; done
  echo "127.16.211.0,33"
} >"$work/plan.csv"
start=$(now)
"$kvlctl" apply --plan "$work/plan.csv" --jobs 64 --journal "$work/plan.sqlite3" >"$work/plan.out"
plan_ns=$(($(now) - start))
echo "256-unit plan with journal: $((plan_ns / 1000000)) ms ($(tail -2 "$work/plan.out" | head -1))"

big="$work/big.sqlite3"
"$kvlctl" apply 127.16.200.1 --set volume=50 --journal "$big" >/dev/null
"$kvlctl" apply 127.16.200.1 --set volume=51 --journal "$big" >/dev/null
# Copies of the second change (a volume change), each of another unit that
# stays where it is.
sqlite3 "$big" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 99998),
  u(device) AS (SELECT '127.16.' || (i / 250) || '.' || (i % 250 + 1) FROM n)
  INSERT INTO changes (time, program, batch, device, device_after, kind, status, reason, before,
                       wanted, after, changes, undoes)
  SELECT time, program, batch, u.device, u.device, kind, status, reason, before, wanted, after,
         changes, undoes
  FROM u, (SELECT * FROM changes WHERE id = 2); PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
rows=$(sqlite3 "$big" "SELECT count(*) FROM changes")
bytes=$(stat -c %s "$big")
times=()
for _ in 1 2 3 4 5; do
  start=$(now)
  "$kvlctl" history --journal "$big" >/dev/null
  times+=($(($(now) - start)))
done
history_ns=$(median "${times[@]}")
echo "history of $rows changes: $((history_ns / 1000000)) ms (median of 5; goal <= 200)"
start=$(now)
"$kvlctl" history --journal "$big" --json >/dev/null
echo "history --json of $rows changes: $((($(now) - start) / 1000000)) ms"
start=$(now)
"$kvlctl" history 127.16.200.1 --journal "$big" >/dev/null
echo "history of one device among $rows changes: $((($(now) - start) / 1000000)) ms"
echo "journal: $bytes bytes, $((bytes / rows)) bytes per change (goal <= 2048)"
