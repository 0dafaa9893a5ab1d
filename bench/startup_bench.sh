#!/usr/bin/env bash
# Start-up of the tray program with a long history: the time from process start to the
# tray icon shown (as the program reports it, "status-item-shown ... process_ms", and as
# seen from outside: its window docked inside the tray host), and the resident memory
# once started. The docking time adds the tray host's own latency, which varies a lot
# on a busy machine; the program's figure is the part start-up controls. Runs inside a
# private X11 session (scripts/x11-session); prints one line per run and the medians.
#
# Usage: bench/startup_bench.sh [ITEMS] [RUNS]       (defaults: 100000 items, 5 runs;
#   with QV_BENCH_SMOKE=1, as scripts/bench-smoke runs it: 200 items, 1 run)
# Targets: tray icon < 500 ms, no growth with the history; resident memory < 100 MB.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then items="${1:-200}" runs="${2:-1}"; else items="${1:-100000}" runs="${2:-5}"; fi
# A pause that lets things settle: as given, or half a second in a smoke run.
settle_s() { if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then echo 0.5; else echo "$1"; fi; }

. "$here/bench/lib/program.sh"
bench_seeded_session "$here/build/bench/qv_seed_store" startup "$0" "$@"

bench_workdir
profile="$work/profile"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# One start in the profile. Prints "tray_ms self_ms rss_kb".
one_run() {
  local log="$work/run.log" start end
  start=$(now_ms)
  bench_start "$profile" "$log"
  # Docked = the icon's window sits inside the tray.
  until xwininfo -root -tree 2>/dev/null | grep -q '("quorvella" "Quorvella")'; do
    if ! kill -0 "$qv_pid" 2>/dev/null; then echo "quorvella exited" >&2; cat "$log" >&2; exit 1; fi
    if [ $(( $(now_ms) - start )) -gt 60000 ]; then echo "no tray icon after 60 s" >&2; exit 1; fi
    sleep 0.005
  done
  end=$(now_ms)
  sleep "$(settle_s 2)"   # settled: the permission check and the preload have run
  local rss self
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$qv_pid/status")
  self=$(sed -n 's/.*status-item-shown ms=[0-9]* process_ms=\([0-9-]*\).*/\1/p' "$log" | head -n1)
  kill -TERM "$qv_pid"; wait "$qv_pid" 2>/dev/null || true; qv_pid=""
  # Let the tray host finish removing this icon: while it is busy with that, the next
  # start's icon waits for it, which measures the host, not the program. Also at the smoke
  # size: a start while the host is still removing the last icon was once never docked.
  sleep 2
  echo "$(( end - start )) ${self:-?} $rss"
}

report() {
  local label="$1" store="$2" tray=() self=() rss=()
  bench_profile "$profile" "$store"
  # The first start of a profile catches up with the store's change history once (the
  # seeding tool's saves); a user's every later start begins where the last one ended.
  one_run >/dev/null
  for i in $(seq "$runs"); do
    read -r t s r < <(one_run)
    tray+=("$t"); self+=("$s"); rss+=("$r")
    printf '%-16s run %d: tray icon %4d ms (program: tray shown %s ms after process start), resident %6.1f MB\n' \
      "$label" "$i" "$t" "$s" "$(echo "$r / 1024" | bc -l)"
  done
  local mt ms mr
  mt=$(printf '%s\n' "${tray[@]}" | median)
  ms=$(printf '%s\n' "${self[@]}" | median)
  mr=$(printf '%s\n' "${rss[@]}" | median)
  printf '%-16s median: shown by the program %d ms after process start, docked in the tray %d ms, resident %.1f MB\n' \
    "$label" "$ms" "$mt" "$(echo "$mr / 1024" | bc -l)"
}

report "empty history" ""
report "$items items" "$seeded"
