#!/usr/bin/env bash
# What a hostile or broken computer on the sync folder costs the real program. The program
# runs in a private profile with sync on and a folder chosen; build/bench/qv_sync_hostile_tool
# writes into that folder by hand. One scenario per run:
#
#   devices [COUNT]   COUNT (20,000) empty device folders appear while the program runs;
#                     then another device writes five change sets, one after the other.
#                     Prints gui_stall_ms_max (the longest wait for the GUI thread, asked
#                     every 20 ms by build/bench/gui_probe over the single-instance socket,
#                     from the folders' planting to the last set's arrival),
#                     gui_stall_ms_idle (the same over ten quiet seconds before: what this
#                     machine adds anyway),
#                     inotify_watches (the program's, at the end) and set_arrival_ms_max
#                     (the longest time from a set's writing to its item in the store).
#   contents [SECS]   before the program starts, a device names 2,000 content files that
#                     never come and 10 files of 200 MiB whose bytes are not the ones named,
#                     and contents/ holds 100,000 files of no record; for SECS (60) seconds
#                     another device writes a change set every 10 s (each asks for a pass).
#                     Prints cpu_s (the program's processor time in the window), read_mb and
#                     written_mb (bytes it read and wrote through system calls), window_s and
#                     sets_arrived (how many of the other device's sets were in the store at
#                     the window's end).
#   pending           before the program starts, a device writes 20 sets of 5,000 contents
#                     whose items never come. Prints pending_rows (sync_pending once the
#                     import has settled) and store_mb (the store file with its journal).
#
# Usage: bench/sync_hostile_bench.sh devices|contents|pending [N]
# QV_BENCH_SMOKE=1 (scripts/bench-smoke) makes each scenario small and short: 200 device
# folders and one set; 20 awaited records, 100 junk files, one wrong file of 1 MiB and 5 s; 2 sets of 50.
# QV_KEEP=DIR keeps the program's output (and the probe's timings) there.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
scenario="${1:-devices}"
. "$here/bench/lib/program.sh"
. "$here/bench/lib/probe_ready.sh"
tool="$here/build/bench/qv_sync_hostile_tool"
probe="$here/build/bench/gui_probe"
bench_session "$tool" "$0" "$@"
[ -x "$probe" ] || { echo "build first: $probe is missing" >&2; exit 1; }

bench_workdir
profile="$work/profile"
folder="$work/SyncFolder"
mkdir -p "$folder"
bench_profile "$profile" ""
bench_settings "$profile" "[General]" "tutorialShownV1=true" "tutorialShownV2=true" "isCloudSyncEnabled=true" \
  "syncFolderPath=$folder"
store="$profile/data/com.pelmoris.quorvella.mac/Storage.sqlite"
export XDG_RUNTIME_DIR="$profile/runtime" # where gui_probe finds the program's socket

probe_pid=
stop_probe() {
  if [ -n "$probe_pid" ]; then kill "$probe_pid" 2>/dev/null || true; wait "$probe_pid" 2>/dev/null || true; fi
  probe_pid=
}
keep() {
  if [ -n "${QV_KEEP:-}" ]; then
    mkdir -p "$QV_KEEP" && cp "$work"/run.log "$work"/probe.out "$work"/window "$store"* "$QV_KEEP"/ 2>/dev/null || true
  fi
}
trap 'stop_probe; keep; bench_cleanup' EXIT

now_ms() { date +%s%3N; }
smoke() { [ "${QV_BENCH_SMOKE:-}" = 1 ]; }
# A pause that lets things settle: as given, or half a second in a smoke run.
settle_s() { if smoke; then echo 0.5; else echo "$1"; fi; }
sql() { store_query "$store" "$1"; }
wait_ready() {
  probe_ready "$probe" "$work/ready" && return 0
  echo "the program did not answer" >&2
  tail -20 "$work/run.log" >&2
  exit 1
}
# The program's processor time (s), and bytes read and written through system calls.
cpu_s() { awk -v t="$(getconf CLK_TCK)" '{print ($14 + $15) / t}' "/proc/$qv_pid/stat"; }
io() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$qv_pid/io"; }
inotify_watches() {
  local n=0 f
  for f in /proc/"$qv_pid"/fdinfo/*; do
    n=$((n + $(grep -c '^inotify wd:' "$f" 2>/dev/null || true)))
  done
  echo "$n"
}
# Writes set SEQ of DEVICE and waits for its item in the store: the milliseconds.
set_arrival() {
  local line id written
  line=$("$tool" set "$folder" "$1" "$2")
  id=$(echo "$line" | sed -n 's/.*item_id=\([^ ]*\).*/\1/p')
  written=$(echo "$line" | sed -n 's/.*written_ms=\([0-9]*\).*/\1/p')
  for _ in $(seq 3000); do # up to 300 s
    if [ "$(sql "SELECT COUNT(*) FROM HistoryItem WHERE persistentId = '$id'")" = 1 ]; then
      echo $(($(now_ms) - written))
      return
    fi
    sleep 0.1
  done
  echo never
}
max_of() { sort -n | tail -1; }
stall_between() {
  python3 - "$work/probe.out" "$1" "$2" <<'PY'
import sys
path, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
asked = [p for p in (l.split() for l in open(path)) if len(p) >= 2 and start <= int(p[0]) <= end]
if not asked:
    sys.exit(f"sync_hostile_bench: the GUI probe asked nothing from {start} to {end} ms (is build/bench/gui_probe running?)")
lat = [int(p[1]) for p in asked if len(p) == 2 and p[1] != "fail"]
print(max(lat) if lat else "nan")
PY
}
new_id() { python3 -c 'import uuid; print(str(uuid.uuid4()).upper())'; }

case "$scenario" in
devices)
  if smoke; then count="${2:-200}"; else count="${2:-20000}"; fi
  bench_start "$profile" "$work/run.log"
  wait_ready
  sleep "$(settle_s 3)"
  "$probe" 20 >"$work/probe.out" 2>/dev/null &
  probe_pid=$!
  # Ten quiet seconds first: what the GUI thread's answers take on this machine anyway.
  idle=$(now_ms)
  sleep "$(settle_s 10)"
  start=$(now_ms)
  "$tool" devices "$folder" "$count" >/dev/null
  sleep "$(settle_s 5)"
  other=$(new_id)
  arrivals=""
  sets=5
  smoke && sets=1
  for seq in $(seq "$sets"); do
    arrivals+="$(set_arrival "$other" "$seq")"$'\n'
    sleep "$(settle_s 2)"
  done
  end=$(now_ms)
  stop_probe
  stall=$(stall_between "$start" "$end")
  idle_stall=$(stall_between "$idle" "$start")
  echo "gui_stall_ms_max=$stall gui_stall_ms_idle=$idle_stall" \
    "inotify_watches=$(inotify_watches) set_arrival_ms_max=$(echo -n "$arrivals" | sed 's/never/999999999/' | max_of)"
  echo "$idle $start $end" >"$work/window"
  ;;
contents)
  if smoke; then
    secs="${2:-5}"
    "$tool" contents "$folder" 20 100 1 1 >/dev/null
  else
    secs="${2:-60}"
    "$tool" contents "$folder" 2000 100000 10 200 >/dev/null
  fi
  bench_start "$profile" "$work/run.log"
  wait_ready
  cpu0=$(cpu_s); r0=$(io rchar); w0=$(io wchar); t0=$(now_ms)
  other=$(new_id)
  ids=()
  seq=1
  while [ $(($(now_ms) - t0)) -lt $((secs * 1000)) ]; do
    ids+=("$("$tool" set "$folder" "$other" "$seq" | sed -n 's/.*item_id=\([^ ]*\).*/\1/p')")
    seq=$((seq + 1))
    left=$((t0 + secs * 1000 - $(now_ms)))
    [ "$left" -gt 0 ] && sleep "$(python3 -c "print(min(10, $left / 1000))")"
  done
  cpu1=$(cpu_s); r1=$(io rchar); w1=$(io wchar); t1=$(now_ms)
  list=$(printf "'%s'," "${ids[@]}")
  arrived=$(sql "SELECT COUNT(*) FROM HistoryItem WHERE persistentId IN (${list%,})")
  python3 - "$cpu0" "$cpu1" "$r0" "$r1" "$w0" "$w1" "$t0" "$t1" "$arrived" "${#ids[@]}" <<'PY'
import sys
c0, c1, r0, r1, w0, w1, t0, t1, a, n = map(float, sys.argv[1:])
print(f"cpu_s={c1 - c0:.1f} read_mb={(r1 - r0) / 1048576:.0f} written_mb={(w1 - w0) / 1048576:.0f} window_s={(t1 - t0) / 1000:.0f} "
      f"sets_arrived={a:.0f}/{n:.0f}")
PY
  ;;
pending)
  if smoke; then "$tool" pending "$folder" 2 50 >/dev/null; else "$tool" pending "$folder" 20 5000 >/dev/null; fi
  bench_start "$profile" "$work/run.log"
  wait_ready
  last=-2 same=0 hold=20
  smoke && hold=4
  for _ in $(seq 600); do # up to 300 s, until the count holds for 10 s (2 s in a smoke run)
    n=$(sql "SELECT COUNT(*) FROM sync_pending")
    if [ "$n" = "$last" ] && [ "$n" -gt 0 ]; then same=$((same + 1)); else same=0; fi
    last=$n
    [ "$same" -ge "$hold" ] && break
    sleep 0.5
  done
  size=$(( $(stat -c %s "$store") + $(stat -c %s "$store-wal" 2>/dev/null || echo 0) ))
  echo "pending_rows=$last store_mb=$((size / 1048576))"
  ;;
*)
  echo "usage: $0 devices|contents|pending [N]" >&2
  exit 2
  ;;
esac
