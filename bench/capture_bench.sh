#!/usr/bin/env bash
# Copy-to-stored latency of the capture road over the real program in the X11 session.
# Phase 1: 200 copies made with xclip 0.25 s apart; phase 2: a burst of 500 copies
# 0.1 s apart. For each phase prints
#   captured=N missed=M median_ms=X p95_ms=Y max_gui_gap_ms=G
# (latency: from just before xclip starts to the moment the copy is stored; G: the
# longest the GUI thread went without running its timers).
# Then hostile owners: a file list of 100,000 URIs (stored contents, longest GUI gap),
# and owners offering 250 new 60,000-byte target names per copy, 10 plain copies and
# 10 transient ones (resident memory before and after).
# Usage: bench/capture_bench.sh [COPIES PAUSE [BURST BURST_PAUSE]]
#   QV_BENCH_SMOKE=1: 5 and 10 copies, 1,000 URIs, 2 copies of 5 short names (scripts/bench-smoke).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${QV_IN_SESSION:-}" ]; then
  exec "$here/scripts/x11-session" "$0" "$@"
fi

if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then
  d_copies=5 d_burst=10 uris=1000 uris_wait=1 names=(5 600 2 200)
else
  d_copies=200 d_burst=500 uris=100000 uris_wait=6 names=(250 60000 10 1000)
fi
copies="${1:-$d_copies}"; pause="${2:-0.25}"
burst="${3:-$d_burst}"; burst_pause="${4:-0.1}"
# A pause that lets things settle: as given, or half a second in a smoke run.
settle_s() { if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then echo 0.5; else echo "$1"; fi; }
driver="$here/build/bench/capture_driver"
owner="$here/build/tests/qv_hostile_owner"
[ -x "$driver" ] && [ -x "$owner" ] || { echo "build first: $driver or $owner is missing" >&2; exit 1; }

work="$(mktemp -d "$XDG_RUNTIME_DIR/capture-bench.XXXXXX")"
"$driver" >"$work/driver.out" 2>"$work/driver.err" &
driver_pid=$!
trap 'kill "$driver_pid" 2>/dev/null || true; wait "$driver_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^ready$' "$work/driver.out" 2>/dev/null && break
  sleep 0.1
done
grep -q '^ready$' "$work/driver.out" || { echo "the capture driver did not start" >&2; cat "$work/driver.err" >&2; exit 1; }

# Each copy is a distinct text; its start time and the MD5 of its text are noted.
run_phase() {
  local name="$1" count="$2" gap="$3" sent="$work/$1.sent"
  : >"$sent"
  for i in $(seq 1 "$count"); do
    text="quorvella bench $name copy $i $RANDOM$RANDOM"
    start=$(date +%s%3N)
    printf '%s' "$text" | xclip -selection clipboard -i
    printf '%s %s\n' "$start" "$(printf '%s' "$text" | md5sum | cut -d' ' -f1)" >>"$sent"
    sleep "$gap"
  done
  sleep "$(settle_s 2)" # let the last copies land
}

# The driver's output from line $1 on, as fields: kind key=value ...
lines_now() { echo $(($(wc -l <"$work/driver.out") + 1)); }
max_gap() {
  tail -n +"$1" "$work/driver.out" | awk '/^beat /{split($2, a, "="); if (a[2] > m) m = a[2]} END {print m + 0}'
}
rss() { awk '/^VmRSS:/{print $2}' "/proc/$driver_pid/status"; }

report() {
  python3 - "$1" "$work/driver.out" "$(max_gap "$2")" <<'PY'
import sys, statistics
sent = [l.split() for l in open(sys.argv[1]) if l.strip()]
stored = {}
for l in open(sys.argv[2]):
    if l.startswith("stored "):
        f = dict(p.split("=", 1) for p in l.split()[1:])
        stored.setdefault(f["md5"], int(f["at_ms"]))
lat = [stored[m] - int(t) for t, m in sent if m in stored]
missed = len(sent) - len(lat)
if not lat:
    sys.exit(f"capture_bench: none of the {len(sent)} copies of the phase was stored by the capture driver")
lat.sort()
med = statistics.median(lat)
p95 = lat[min(len(lat) - 1, int(round(0.95 * (len(lat) - 1))))]
print(f"captured={len(lat)} missed={missed} median_ms={med:.0f} p95_ms={p95:.0f} max_gui_gap_ms={sys.argv[3]}")
PY
}

# A hostile owner in mode "$@", ended once it printed $wait_for (or after $wait_s s).
run_owner() {
  local wait_for="$1" wait_s="$2"; shift 2
  "$owner" "$@" >"$work/owner.out" 2>&1 &
  local pid=$!
  for _ in $(seq $((wait_s * 10))); do
    [ -n "$wait_for" ] && grep -qx "$wait_for" "$work/owner.out" && break
    sleep 0.1
  done
  sleep "$(settle_s 2)" # the last copy is read and stored
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sleep "$(settle_s 1)"
}

mark=$(lines_now)
run_phase paced "$copies" "$pause"
printf '# paced: %s copies %s s apart\n' "$copies" "$pause"
report "$work/paced.sent" "$mark"
mark=$(lines_now)
run_phase burst "$burst" "$burst_pause"
printf '# burst: %s copies %s s apart\n' "$burst" "$burst_pause"
report "$work/burst.sent" "$mark"

mark=$(lines_now)
run_owner "" "$uris_wait" uris "$uris"
printf '# file list: one copy of %s URIs\n' "$uris"
tail -n +"$mark" "$work/driver.out" | awk -v gap="$(max_gap "$mark")" \
  '/^stored /{n++; split($5, a, "="); c += a[2]} END {printf "stored=%d contents=%d max_gui_gap_ms=%d\n", n, c, gap}'

for kind in plain transient; do
  before=$(rss)
  mark=$(lines_now)
  if [ "$kind" = transient ]; then run_owner done 60 names "${names[@]}" transient
  else run_owner done 60 names "${names[@]}"; fi
  after=$(rss)
  printf '# target names: %s %s copies, each offering %s new %s-byte names\n' "${names[2]}" "$kind" "${names[0]}" "${names[1]}"
  printf 'rss_before_kb=%s rss_after_kb=%s growth_per_copy_kb=%s max_gui_gap_ms=%s\n' \
    "$before" "$after" $(((after - before) / names[2])) "$(max_gap "$mark")"
done
