#!/usr/bin/env bash
# A split of repeated lines beside the cleaning after copies, in the real program, as a user
# does it in the X11 session: "Number of copies kept" at 50, the copy-and-split hot key over a
# text of LINES lines of which DISTINCT are different (each new line is merged into its twin,
# which the cleaning is deleting meanwhile), then a short copy every 0.25 s for SECONDS, then
# SIGTERM. Prints
#   lines=N distinct=D copies=C exit_status=E sigterm_ms=S unresolved_errors=U deletions_taken_in=T
#   last_copies_kept=K/50 newest_is_last_copy=Y items=I sound=Z gui_max_ms=M gui_p99_ms=P gui_failed=F
# exit_status: the program's at SIGTERM (1 when it says changes could not be saved);
# unresolved_errors: the "Unresolved" save errors it wrote; deletions_taken_in: its saves
# that took in a deletion made elsewhere (no error); last_copies_kept: of the last 50 copies,
# those in the store after the end; newest_is_last_copy: the newest item is the last copy;
# items: the items left; sound: the store's integrity, no content without its item, no item
# without a content; gui: how long the program took to answer build/bench/gui_probe (asked
# every 20 ms on the GUI thread) from the split's copy to the end, the longest, the 99th
# percentile, and the questions that got no answer.
# Exits 1 when the longest answer is over GUI_LIMIT_MS, or when a question got no answer.
# The default, 250, is the 100 ms the GUI thread may wait for a worker's hold of the store,
# and 150 ms for the probe's own turn on a machine loaded far past its cores (the 99th
# percentile of its answers over a whole run at a load of 45 on 8 cores: 160 ms). The short runs of
# QV_BENCH_SMOKE check the figures' presence only.
# Usage: bench/repeat_split_bench.sh [LINES [DISTINCT [SECONDS]]]
#   defaults 150000 500 60; QV_BENCH_SMOKE=1 (scripts/bench-smoke): 3000 100 5.
#   QV_PROGRAM runs another build of the program (an earlier one, to compare).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then
  lines="${1:-3000}" distinct="${2:-100}" seconds="${3:-5}"
else
  lines="${1:-150000}" distinct="${2:-500}" seconds="${3:-60}"
fi
gui_limit_ms="${GUI_LIMIT_MS:-250}"
. "$here/bench/lib/program.sh"
probe="$here/build/bench/gui_probe"
bench_session "$probe" "$0" "$@"
bench_workdir
probe_pid=""
trap '[ -z "$probe_pid" ] || kill "$probe_pid" 2>/dev/null || true; bench_cleanup' EXIT
now_ms() { date +%s%3N; }

profile="$work/profile"
store="$profile/data/$seeded_store_app/Storage.sqlite"
log="$work/program.log"
bench_profile "$profile" ""
bench_settings "$profile" '[General]' 'tutorialShownV1=true' 'tutorialShownV2=true' 'historySize=50'
bench_start "$profile" "$log"
for _ in $(seq 600); do grep -q "services-started" "$log" && break; sleep 0.1; done
bench_wait_settled "the start" >/dev/null

awk -v n="$lines" -v d="$distinct" 'BEGIN { for (i = 0; i < n; i++) printf "repeated line %05d of the split\n", i % d }' \
  >"$work/lines.txt"
# exec: the pid is the probe's own, so the kill below ends it.
XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
  XDG_STATE_HOME="$profile/state" XDG_RUNTIME_DIR="$profile/runtime" exec "$probe" 20 >"$work/probe.out" &
probe_pid=$!
sleep 0.5
start=$(now_ms)
# The hot key, then the copy it waits for (within its 3 s).
before=$(grep -c "\[HotKey\] copyAndSplit up" "$log" || true)
xdotool key super+shift+c
for _ in $(seq 50); do
  [ "$(grep -c "\[HotKey\] copyAndSplit up" "$log" || true)" -gt "$before" ] && break
  sleep 0.05
done
xclip -selection clipboard -i "$work/lines.txt"
copies=$((seconds * 4))
for i in $(seq 1 "$copies"); do
  sleep 0.25
  printf 'copy %05d made after the split' "$i" | xclip -selection clipboard -i
done
sleep 2 # the last copy taken in
end=$(now_ms)
kill "$probe_pid" 2>/dev/null || true
wait "$probe_pid" 2>/dev/null || true
probe_pid=""
gui_figures=$(PYTHONPATH="$here/bench/lib" python3 - "$work/probe.out" "$start" "$end" <<'PY'
import sys
import gui_probe_log
lat, failed = gui_probe_log.read(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
waits = sorted(lat + failed)
p99 = waits[min(len(waits) - 1, int(len(waits) * 0.99))] if waits else "none"
print(f"gui_max_ms={waits[-1] if waits else 'none'} gui_p99_ms={p99} gui_failed={len(failed)}")
print(waits[-1] if waits else -1, len(failed))
PY
)
gui=$(head -1 <<<"$gui_figures")
read -r gui_max gui_failed < <(tail -1 <<<"$gui_figures")
bench_end_program "$qv_pid" >"$work/ended"
read -r term_ms status <"$work/ended"
qv_pid=""

kept=$(store_query "$store" "SELECT COUNT(*) FROM HistoryItem WHERE title LIKE 'copy % made after the split'
  AND CAST(substr(title, 6, 5) AS INTEGER) > $((copies - 50))")
newest=$(store_query "$store" "SELECT title FROM HistoryItem ORDER BY lastCopiedAt DESC, id DESC LIMIT 1")
sound=$(store_query "$store" "SELECT (SELECT integrity_check = 'ok' FROM pragma_integrity_check)
  AND NOT EXISTS (SELECT 1 FROM HistoryItemContent c WHERE NOT EXISTS (SELECT 1 FROM HistoryItem i WHERE i.id = c.item_id))
  AND NOT EXISTS (SELECT 1 FROM HistoryItem i WHERE NOT EXISTS (SELECT 1 FROM HistoryItemContent c WHERE c.item_id = i.id))")
echo "lines=$lines distinct=$distinct copies=$copies exit_status=$status sigterm_ms=$term_ms" \
  "unresolved_errors=$(grep -c '^Unresolved' "$log" || true) deletions_taken_in=$(grep -c 'took in the deletion' "$log" || true)" \
  "last_copies_kept=$kept/50 newest_is_last_copy=$([ "$newest" = "$(printf 'copy %05d made after the split' "$copies")" ] && echo yes || echo no)" \
  "items=$(store_count "$store") sound=$([ "$sound" = 1 ] && echo yes || echo "no($sound)") $gui"
if [ "${QV_BENCH_SMOKE:-}" != 1 ]; then
  if [ "$gui_max" -lt 0 ] || [ "$gui_max" -gt "$gui_limit_ms" ] || [ "$gui_failed" -gt 0 ]; then
    echo "repeat_split_bench: the GUI thread did not answer within ${gui_limit_ms} ms (longest ${gui_max} ms, ${gui_failed} unanswered)" >&2
    exit 1
  fi
fi
