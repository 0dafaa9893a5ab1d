#!/usr/bin/env bash
# A long file list copied again and again in the real program, as a user sees it, in the X11
# session: another program offers the same list of URIs (build/tests/qv_hostile_owner uris)
# once, then REPEATS times more; 0.3 s after each repeat a short text is copied with xclip.
# Beside it, build/bench/gui_probe asks the program for its usage every 20 ms over the
# single-instance socket (answered on the GUI thread). Prints one line per copy of the list
#   copy=K stored_ms=S short_item1_ms=T gui_max_ms=M gui_p99_ms=P failed=F
# stored: from the copy to the store holding the list as one item copied K times (read
# beside the program); short_item1: from the short copy to `quorvella get 1` answering it;
# the GUI figures cover the copy and the 3 s after it was stored. Then
#   list_items=N list_copies=C list_files=F content_files=G
# (the items holding the list, their copy count, their contents, and the files in the
# content folder: only the list's own and the short copies' stay), and SIGTERM 0.2 s into a
# first copy of another long list and 0.2 s into one more repeat:
#   sigterm_first_ms=A exit_first=B sigterm_repeat_ms=C exit_repeat=D
# Usage: bench/repeat_list_bench.sh [URIS [REPEATS [PROGRAM]]]
#   defaults: 100000 URIs, 2 repeats, build/bin/quorvella; QV_BENCH_SMOKE=1: 2000 URIs, 1 repeat.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${QV_IN_SESSION:-}" ]; then
  exec "$here/scripts/x11-session" "$0" "$@"
fi

if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then uris="${1:-2000}"; repeats="${2:-1}"; else uris="${1:-100000}"; repeats="${2:-2}"; fi
program="${3:-$here/build/bin/quorvella}"
probe="$here/build/bench/gui_probe"
owner="$here/build/tests/qv_hostile_owner"
[ -x "$owner" ] || { echo "build first: $owner is missing" >&2; exit 1; }
. "$here/bench/program_session.sh"
. "$here/bench/lib/end_program.sh"
start_program repeat-bench
contents="$store_dir/PrivateData/HistoryItemContents"
"$probe" 20 >"$work/probe.out" &
probe_pid=$!

now_ms() { date +%s%3N; }
db() { sqlite3 "file:$store_dir/Storage.sqlite?mode=ro" "$1" 2>/dev/null || echo -1; }
# The most copies any item holding the list counts (the list's items are its only ones with
# more than one content).
list_copies() {
  db "SELECT COALESCE(MAX(i.numberOfCopies), 0) FROM HistoryItem i WHERE (SELECT COUNT(*) FROM HistoryItemContent c WHERE c.item_id = i.id) > 1"
}
item1() { "$program" get 1 2>/dev/null || true; }
owner_pid=
stop_owner() { [ -z "$owner_pid" ] || { kill "$owner_pid" 2>/dev/null || true; wait "$owner_pid" 2>/dev/null || true; owner_pid=; }; }

# copy_list K: the list offered for the K-th time, a short copy 0.3 s later; prints the figures.
copy_list() {
  local k="$1" start stored= short_at short_seen= end text
  start=$(now_ms)
  "$owner" uris "$uris" >"$work/owner.out" 2>&1 &
  owner_pid=$!
  sleep 0.3
  text="short copy after list copy $k"
  short_at=$(now_ms)
  printf '%s' "$text" | xclip -selection clipboard -i
  for _ in $(seq 1200); do # up to 120 s
    [ -z "$short_seen" ] && [ "$(item1)" = "$text" ] && short_seen=$(now_ms)
    [ -z "$stored" ] && [ "$(list_copies)" -ge "$k" ] && stored=$(now_ms)
    [ -n "$stored" ] && [ -n "$short_seen" ] && break
    sleep 0.1
  done
  stop_owner
  sleep "$(if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then echo 0.5; else echo 3; fi)"
  end=$(now_ms)
  PYTHONPATH="$here/bench/lib" python3 - "$work/probe.out" "$k" "$start" "$end" "${stored:-}" "$short_at" "${short_seen:-}" <<'PY'
import sys
import gui_probe_log
path, k, start, end, stored, short_at, short_seen = sys.argv[1:8]
start, end = int(start), int(end)
lat, failed = gui_probe_log.read(path, start, end)
lat.sort()
mx = max(lat[-1:] + failed) if lat or failed else "never"
p99 = lat[min(len(lat) - 1, int(0.99 * (len(lat) - 1)))] if lat else "never"
print(f"copy={k} stored_ms={int(stored) - start if stored else 'never'} "
      f"short_item1_ms={int(short_seen) - int(short_at) if short_seen else 'never'} "
      f"gui_max_ms={mx} gui_p99_ms={p99} failed={len(failed)}")
PY
}

for k in $(seq 1 $((repeats + 1))); do
  copy_list "$k"
done
echo "list_items=$(db "SELECT COUNT(*) FROM HistoryItem i WHERE (SELECT COUNT(*) FROM HistoryItemContent c WHERE c.item_id = i.id) > 1")" \
  "list_copies=$(list_copies)" \
  "list_files=$(db "SELECT COUNT(*) FROM HistoryItemContent WHERE type = 'public.file-url'")" \
  "content_files=$(find "$contents" -type f | wc -l)"

# SIGTERM 0.2 s into a copy of a list of $1 files named $2; the owner goes with the program.
sigterm_into() {
  "$owner" uris "$uris" 0 "$1" >"$work/owner.out" 2>&1 &
  owner_pid=$!
  sleep 0.2
  bench_end_program "$program_pid" >"$work/ended"
  stop_owner
  "$program" >>"$work/program.log" 2>&1 &
  program_pid=$!
  probe_ready "$probe" "$work/ready" || { echo "the program did not start again" >&2; exit 1; }
}
kill "$probe_pid" 2>/dev/null || true
probe_pid=
# Another list (other files): a first copy; then the list of before again.
sigterm_into other
read -r first_ms first_status <"$work/ended"
sigterm_into file
read -r repeat_ms repeat_status <"$work/ended"
echo "sigterm_first_ms=$first_ms exit_first=$first_status sigterm_repeat_ms=$repeat_ms exit_repeat=$repeat_status"
