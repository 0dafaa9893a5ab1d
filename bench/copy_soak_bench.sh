#!/usr/bin/env bash
# Resident memory of the real program over a long run of copies in the X11 session: short
# texts, each different, offered with xclip one after another. Prints, after the warm-up
# and again at the end,
#   copies=N stored=S rss_mb=R
# (stored: items in the store; rss_mb: the program's resident memory once the copies have
# landed), then
#   growth_mb=G per_copy_kb=K
# for the copies after the warm-up.
# Usage: bench/copy_soak_bench.sh [PROGRAM [WARMUP [COPIES [PAUSE]]]]
#   defaults: build/bin/quorvella, 2000, 12000 copies in all, 0.03 s between copies;
#   with QV_BENCH_SMOKE=1, as scripts/bench-smoke runs it: 20 and 50 copies.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${QV_IN_SESSION:-}" ]; then
  exec "$here/scripts/x11-session" "$0" "$@"
fi

program="${1:-$here/build/bin/quorvella}"
if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then warmup="${2:-20}" copies="${3:-50}"; else warmup="${2:-2000}" copies="${3:-12000}"; fi
pause="${4:-0.03}"
# A pause that lets things settle: as given, or half a second in a smoke run.
settle_s() { if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then echo 0.5; else echo "$1"; fi; }
probe="$here/build/bench/gui_probe"
. "$here/bench/program_session.sh"
start_program soak-bench
store="$store_dir/Storage.sqlite"

rss_mb() { awk '$1 == "VmRSS:" { printf "%.1f", $2 / 1024 }' "/proc/$program_pid/status"; }
stored() { sqlite3 "$store" 'SELECT COUNT(*) FROM HistoryItem' 2>/dev/null || echo 0; }
# Waits until the store stops growing (the last copies have landed), then 3 s more.
settle() {
  local last=-1 now
  for _ in $(seq 120); do
    now=$(stored)
    [ "$now" = "$last" ] && break
    last=$now
    sleep "$(settle_s 2)"
  done
  sleep "$(settle_s 3)"
}

copy_run() {
  local from="$1" to="$2" i
  for i in $(seq "$from" "$to"); do
    printf 'soak copy %d %s %s\nsecond line %s\n' "$i" "$RANDOM$RANDOM" "$(date +%s%N)" "$RANDOM" |
      xclip -selection clipboard -i
    sleep "$pause"
  done
}

copy_run 1 "$warmup"
settle
warm_rss=$(rss_mb)
echo "copies=$warmup stored=$(stored) rss_mb=$warm_rss"
copy_run $((warmup + 1)) "$copies"
settle
end_rss=$(rss_mb)
echo "copies=$copies stored=$(stored) rss_mb=$end_rss"
python3 -c "import sys; w, e, n = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]); print(f'growth_mb={e - w:.1f} per_copy_kb={(e - w) * 1024 / n:.2f}')" \
  "$warm_rss" "$end_rss" $((copies - warmup))
