#!/usr/bin/env bash
# Resident memory of the real program over many openings of the quick menu at 100,000
# items, in a private X11 session. The cycles start once the program's start-up backup
# (60 s after start, on a profile that has none) has ended: that backup alone raises the
# resident memory by about 20 MB, once, and would be read as the quick menu's. A text
# field of another program has the focus; each
# cycle presses the popup hot key, types a query that only an old item matches, waits
# for its results and closes with Escape. The program's resident memory is read after
# every cycle, once the popup has closed and 0.5 s have passed. Prints, one line a cycle,
#   cycle=N rss_mb=R
# then
#   rss_mb_start=… rss_mb_warm=… rss_mb_end=… peak_mb=… growth_mb=… per_cycle_kb=…
# start: before the first cycle; warm: after the warm-up cycles; end: after the last;
# growth and per_cycle: from warm to end, per_cycle the least-squares slope over the
# cycles after the warm-up (a leak grows every cycle; a cache that has filled does not).
# Usage: bench/quickmenu_soak_bench.sh [ITEMS [CYCLES [WARMUP]]]
#   defaults: 100000 items, 40 cycles, 10 of them warm-up; with QV_BENCH_SMOKE=1, as
#   scripts/bench-smoke runs it: 200 items, 2 cycles, 1 of them warm-up, and no wait for
#   the start-up backup (its figures then mean nothing).
#   QV_SOAK_IDLE=1: the same samples with the popup never opened (what the program's
#   other work does to its memory over the same time: start-up checks, backups).
#   QV_BENCH_LOG=FILE keeps the program's timing and start-up lines, with the time since
#   its start.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then smoke=1 d_items=200 d_cycles=2 d_warmup=1; else smoke= d_items=100000 d_cycles=40 d_warmup=10; fi
items="${1:-$d_items}"
cycles="${2:-$d_cycles}"
warmup="${3:-$d_warmup}"

if [ -z "${QV_IN_SESSION:-}" ]; then
  for f in build/bin/quorvella build/bench/qv_seed_store build/tests/qv_paste_target; do
    [ -x "$here/$f" ] || { echo "build first: $f is missing" >&2; exit 1; }
  done
  exec "$here/scripts/x11-session" "$0" "$@"
fi

. "$here/bench/lib/program.sh"
seeded="$here/build/bench/startup-store-$items"
seeded_store "$here/build/bench/qv_seed_store" "$seeded" "$items"

bench_workdir
field_pid=""
trap 'exec 3>&- 2>/dev/null || true; [ -z "$field_pid" ] || kill "$field_pid" 2>/dev/null || true; bench_cleanup' EXIT
bench_profile "$work/profile" "$seeded"
# Not a first start: the tutorial window would take the focus from the text field.
bench_settings "$work/profile" '[General]' 'tutorialShownV1=true' 'tutorialShownV2=true'
bench_start "$work/profile" "$work/program.log"
for _ in $(seq 300); do grep -q permission-check "$work/program.log" 2>/dev/null && break; sleep 0.1; done
grep -q 'permission-check.*trusted=true keys=true' "$work/program.log" || {
  echo "the program lacks a permission or did not start:" >&2; grep -E 'StartupMetrics' "$work/program.log" >&2; exit 1; }

env -u QT_QPA_PLATFORM QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$here/build/tests/qv_paste_target" "qv soak field" >/dev/null 2>&1 &
field_pid=$!
field=$(xdotool search --sync --onlyvisible --name '^qv soak field$' | head -n1)
xdotool windowactivate --sync "$field"
sleep 3 # start-up settles: the first page and the whole history's preload
if [ -z "$smoke" ]; then
  for _ in $(seq 1200); do grep -q 'completed backup to directory' "$work/program.log" && break; sleep 0.1; done
  grep -q 'completed backup to directory' "$work/program.log" || { echo "the start-up backup did not end" >&2; exit 1; }
  sleep 2
fi

rss_mb() { awk '$1 == "VmRSS:" { printf "%.1f", $2 / 1024 }' "/proc/$qv_pid/status"; }
peak_mb() { awk '$1 == "VmHWM:" { printf "%.1f", $2 / 1024 }' "/proc/$qv_pid/status"; }
# Waits up to 10 s for the COUNT-th line holding PATTERN.
wait_count() {
  local pattern="$1" count="$2"
  for _ in $(seq 1000); do
    [ "$(grep -c -- "$pattern" "$work/program.log" || true)" -ge "$count" ] && return
    sleep 0.01
  done
  echo "no '$pattern' line $count; the active window: $(xdotool getactivewindow getwindowname 2>&1)" >&2
  exit 1
}

exec 3> >(xdotool - >/dev/null 2>&1)
start=$(rss_mb)
started=$(date +%s)
samples=()
for i in $(seq "$cycles"); do
  if [ -n "${QV_SOAK_IDLE:-}" ]; then
    sleep 2.4
    r=$(rss_mb)
    samples+=("$r")
    echo "cycle=$i rss_mb=$r t=$(( $(date +%s) - started ))s"
    continue
  fi
  [ "$(xdotool getactivewindow)" = "$field" ] || xdotool windowactivate --sync "$field"
  echo "key super+semicolon" >&3
  wait_count "quickmenu_open reason=showPanel" "$i"
  until xdotool search --onlyvisible --name '^Quick Menu$' >/dev/null; do sleep 0.01; done
  sleep 0.3
  # Item numbers the first pages never hold: only the whole history can answer.
  xdotool type --delay 15 "number $((items / 2 + i * 7))"
  wait_count "quickmenu search results count=1 " "$i"
  sleep 0.2
  while xdotool search --onlyvisible --name '^Quick Menu$' >/dev/null; do xdotool key Escape; sleep 0.1; done
  sleep 0.5
  r=$(rss_mb)
  samples+=("$r")
  echo "cycle=$i rss_mb=$r t=$(( $(date +%s) - started ))s"
done
[ -z "${QV_BENCH_LOG:-}" ] || grep -E 'quickmenu_open|StartupMetrics|Backup|backup|Storage|migrat' "$work/program.log" >"$QV_BENCH_LOG" 2>/dev/null || true

python3 - "$start" "$warmup" "$(peak_mb)" "${samples[@]}" <<'PY'
import sys
start, warmup, peak = float(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
rss = [float(v) for v in sys.argv[4:]]
if not rss:
    sys.exit("quickmenu_soak_bench: no cycle ran (CYCLES is 0): no memory to compare")
warm = rss[min(warmup, len(rss)) - 1] if warmup > 0 else start
tail = rss[warmup:] if warmup < len(rss) else rss
xs = range(len(tail))
n = len(tail)
mx, my = sum(xs) / n, sum(tail) / n
den = sum((x - mx) ** 2 for x in xs)
slope = sum((x - mx) * (y - my) for x, y in zip(xs, tail)) / den if den else 0.0
print(f"rss_mb_start={start:.1f} rss_mb_warm={warm:.1f} rss_mb_end={rss[-1]:.1f} peak_mb={peak:.1f} "
      f"growth_mb={rss[-1] - warm:.1f} per_cycle_kb={slope * 1024:.1f}")
PY
