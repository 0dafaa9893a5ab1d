#!/usr/bin/env bash
# The CPU the program spends to start, and what it spends doing nothing, inside a private
# X11 session, as the user pays them: a laptop's battery and a shared machine's cores.
#   start_cpu_s   user + system CPU from process start until it is idle in the tray
#                 (idle: two clock ticks or less per half second for two seconds; the
#                 ticks of that quiet stretch are not counted)
#   idle_cpu_s_per_min  user + system CPU in the minute after that, nothing on screen
# For an empty history and one of ITEMS items. Each run starts the program in a fresh
# copy of the seeded profile warmed by one start (as a user's every start after the
# first); the idle minute is measured once per history.
#
# Usage: bench/start_cpu_bench.sh [ITEMS] [RUNS] [IDLE_S]
#   (defaults: 100000 items, 3 runs, 60 s idle; with QV_BENCH_SMOKE=1, as scripts/bench-smoke
#   runs it: 200 items, 1 run, 3 s idle)
# Targets: start_cpu_s < 0.3 at 100,000 items; idle CPU near none.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then
  items="${1:-200}" runs="${2:-1}" idle_s="${3:-3}"
else
  items="${1:-100000}" runs="${2:-3}" idle_s="${3:-60}"
fi

. "$here/bench/lib/program.sh"
# The same seeded store as bench/startup_bench.sh.
bench_seeded_session "$here/build/bench/qv_seed_store" startup "$0" "$@"
bench_workdir
profile="$work/profile"
ticks_per_s=$(getconf CLK_TCK)

# Starts the program in the profile and waits until it is idle; $spent holds the ticks it
# spent up to the start of the quiet stretch. The program keeps running as $qv_pid.
start_to_idle() {
  local log="$work/run.log" idle=0 started=$SECONDS last now quiet_from
  bench_start "$profile" "$log"
  sleep 0.5
  last=$(proc_cpu_ticks "$qv_pid")
  quiet_from=$last
  while [ $idle -lt 4 ]; do
    sleep 0.5
    kill -0 "$qv_pid" 2>/dev/null || { echo "quorvella exited" >&2; cat "$log" >&2; exit 1; }
    now=$(proc_cpu_ticks "$qv_pid")
    if [ $((now - last)) -le 2 ]; then
      [ $idle -gt 0 ] || quiet_from=$last
      idle=$((idle + 1))
    else
      idle=0
    fi
    last=$now
    [ $((SECONDS - started)) -lt 600 ] || { echo "the program never settled" >&2; exit 1; }
  done
  spent=$quiet_from
}

stop_program() {
  kill -TERM "$qv_pid"; wait "$qv_pid" 2>/dev/null || true; qv_pid=""
  # The tray host removes the icon before the next start docks its own.
  sleep 1
}

seconds() { echo "scale=2; $1 / $ticks_per_s" | bc -l | sed 's/^\./0./'; }

report() {
  local label="$1" store="$2" starts=() t before after
  bench_profile "$profile" "$store"
  # The first start of a profile catches up with the store's change history once.
  start_to_idle; stop_program
  for i in $(seq "$runs"); do
    start_to_idle
    t=$spent
    starts+=("$t")
    printf '%-16s run %d: start_cpu_s=%s\n' "$label" "$i" "$(seconds "$t")"
    if [ "$i" -lt "$runs" ]; then stop_program; fi
  done
  before=$(proc_cpu_ticks "$qv_pid")
  sleep "$idle_s"
  after=$(proc_cpu_ticks "$qv_pid")
  stop_program
  local med
  med=$(printf '%s\n' "${starts[@]}" | median)
  printf '%-16s median: start_cpu_s=%s idle_cpu_s_per_min=%s (%d ticks in %s s)\n' "$label" "$(seconds "$med")" \
    "$(seconds "$(( (after - before) * 60 / idle_s ))")" $((after - before)) "$idle_s"
}

report "empty history" ""
report "$items items" "$seeded"
