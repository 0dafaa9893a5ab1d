#!/usr/bin/env bash
# Clearing a large history in the real program, as a user does it from a terminal
# (`quorvella clear`, with the confirmation turned off), in the X11 session. The program
# starts on a seeded store of ITEMS items and settles; then the clear is asked while
# build/bench/gui_probe asks the program for its usage every 20 ms (answered on the GUI
# thread) and twelve short copies are made 0.3 s apart. Prints
#   items=N clear_answer_ms=A clear_status=X clear_ms=T gui_max_ms=M gui_failed=F idle_rss_mb=I peak_rss_mb=P
#   items_left=L copies_kept=K/12 exit_status=E save_errors=S deletions_taken_in=D
#   copies_alone_gui_max_ms=C
#   sigterm_ms=S exit_status=E items_after_sigterm=R copies_kept_at_sigterm=C/3 sound=Y
#     cleared_at_next_start_ms=N items_after_next_start=A
#   alone_answer_ms=A alone_cleared_ms=C alone_gui_max_ms=M alone_files_left=F
#   quit_ms=Q quit_status=X quit_clear_ms=T quit_clear_status=Y quit_clear_items_left=L quit_clear_files_left=F
#     quit_clear_deletions_recorded=D
#   migrations_window_shown=W migrations_clear_status=X migrations_clear_ms=T migrations_gui_max_ms=M
#     migrations_save_errors=U migrations_deletions_taken_in=D migrations_done=K/7 migrations_items_left=L
# clear_answer: from the command to its answer, clear_status: its exit status; clear: from the command to the store holding
# only the pinned items and the copies made meanwhile (read beside the program); gui_max:
# the longest the program took to answer the probe over that span (how long it did not
# answer), gui_failed: probes that got no answer; peak_rss: the program's peak resident
# memory over that span; items_left: the items in the store at the end; exit_status: the
# program's at SIGTERM after it, save_errors: the "Unresolved" save errors it wrote,
# deletions_taken_in: its saves that took in a deletion made elsewhere (no error).
# copies_alone_gui_max: the same twelve copies without a clear, on a fresh copy of the
# store, and the longest the program took to answer then (what the copies cost by
# themselves). Then, on a fresh copy of the seeded store, the clear again, three copies 0.3 s apart, and SIGTERM 1.2 s
# after the command: how long the program takes to end, its exit status, what it left,
# and whether the store is sound (integrity check; no content without its item, no item
# without a content); then the program once more on that profile: how long from its start
# until the clear the quit stopped is through, and what is left then. Last, the clear
# meeting the data migrations: the seeded store without its record of migrations done, so
# that they all run, and the clear 3 s after their window shows (or 5 s after the start when
# it does not): the clear's status and time, the longest the program took to answer, the
# save errors and deletions taken in, how many of the seven data migrations are recorded done
# when the program has settled (and ended), and the items left.
# alone: the clear with nothing else going on, on a fresh copy of the store: the time to its
# answer, to the store holding only the pinned items (read beside the program every 50 ms),
# the longest the program took to answer meanwhile and the content files left once it
# answered. quit: SIGTERM to the settled program on a fresh copy of the store, without and
# then with "clearOnQuit": how long each takes to end and its status; with it, the items and
# content files left and the item deletions the store's history holds for sync to send.
# Usage: bench/clear_bench.sh [ITEMS]
#   default 100000 items; QV_BENCH_SMOKE=1 (scripts/bench-smoke): 2000.
#   QV_CLEAR_ONLY="alone quit" runs only the scenarios named (copies, alone, quit,
#   sigterm, migrations), as for a million items, where the others take long.
#   QV_PROGRAM runs another build of the program (an earlier one, to compare).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then items="${1:-2000}"; else items="${1:-100000}"; fi
probe="$here/build/bench/gui_probe"
. "$here/bench/lib/program.sh"
bench_seeded_session "$here/build/bench/qv_seed_store" startup "$0" "$@"
[ -x "$probe" ] || { echo "build first: $probe is missing" >&2; exit 1; }
bench_workdir
probe_pid=""
# A second start's files may still be going away as the folder is removed: once more then.
trap '[ -z "$probe_pid" ] || kill "$probe_pid" 2>/dev/null || true; bench_cleanup 2>/dev/null || { sleep 1; rm -rf "$work"; }' EXIT

now_ms() { date +%s%3N; }
profile="$work/profile"
store="$profile/data/$seeded_store_app/Storage.sqlite"
in_profile() {
  XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
    XDG_STATE_HOME="$profile/state" XDG_RUNTIME_DIR="$profile/runtime" "$@"
}
count() { store_count "$store"; }
copies() { store_query "$store" "SELECT COUNT(*) FROM HistoryItem WHERE title LIKE 'copy % made during the clear'"; }
rss_mb() { awk -v k="$1" '$1 == k { printf "%.1f", $2 / 1024 }' "/proc/$qv_pid/status"; }
# A fresh profile on the seeded store, the program started there and settled; LINE...
# (settings) go in after the bench's own.
fresh_start() {
  bench_profile "$profile" "$seeded"
  bench_settings "$profile" '[General]' 'tutorialShownV1=true' 'tutorialShownV2=true' 'suppressClearAlert=true' "$@"
  bench_start "$profile" "$work/program.log"
  for _ in $(seq 600); do grep -q "services-started" "$work/program.log" && break; sleep 0.1; done
  bench_wait_settled "the start at $items items" >/dev/null
}
# end_program: the program started last, ended as bench_end_program does.
end_program() {
  bench_end_program "$qv_pid"
  qv_pid=""
}
# start_probe OUT: the probe asks the program every 20 ms, its answers in OUT, as $probe_pid;
# $start is when it has been asking for half a second.
start_probe() {
  # exec: the pid is the probe's own, so stop_probe ends it (and the pipe it holds).
  in_profile exec "$probe" 20 >"$1" &
  probe_pid=$!
  sleep 0.5
  start=$(now_ms)
}
stop_probe() {
  [ -z "$probe_pid" ] || { kill "$probe_pid" 2>/dev/null || true; wait "$probe_pid" 2>/dev/null || true; probe_pid=""; }
}
# ask_clear NAME: `quorvella clear` in the background as $asker, its output in
# $work/clear$NAME.out; once it has answered, the time and its status in $work/answered$NAME.
ask_clear() {
  local name="$1"
  (status=0; in_profile "$qv_bin" clear >"$work/clear$name.out" 2>&1 || status=$?; echo "$(now_ms) $status" >"$work/answered$name") &
  asker=$!
}
# gui_max PROBE_OUT START END: the longest answer of the probe over [START, END] and the
# questions that got none.
gui_max() {
  PYTHONPATH="$here/bench/lib" python3 - "$@" <<'PY'
import sys
import gui_probe_log
lat, failed = gui_probe_log.read(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
print(f"{max(lat + failed) if lat or failed else 'none'} {len(failed)}")
PY
}
save_errors() { grep -c '^Unresolved' "$1" || true; }
since() { if [ "$2" = never ]; then echo never; else echo $(($2 - $1)); fi; }
content_files() { find "$profile/data/$seeded_store_app/PrivateData/HistoryItemContents" -type f 2>/dev/null | wc -l; }
wants() { [ -z "${QV_CLEAR_ONLY:-}" ] || [[ " $QV_CLEAR_ONLY " == *" $1 "* ]]; }
taken_in() { grep -c 'took in the deletion' "$1" || true; }

pinned=$(store_query "$seeded/$seeded_store_app/Storage.sqlite" "SELECT COUNT(*) FROM HistoryItem WHERE COALESCE(pin, '') <> ''")
meanwhile=12
if wants copies; then
fresh_start
idle=$(rss_mb VmRSS:)
echo 5 >"/proc/$qv_pid/clear_refs" 2>/dev/null || true # the peak counts from here
start_probe "$work/probe.out"
ask_clear ""
(for i in $(seq -w 1 $meanwhile); do
  sleep 0.3
  printf 'copy %s made during the clear' "$i" | xclip -selection clipboard -i
done) &
copier=$!
end=never
deadline=$(($(now_ms) + 600000))
while [ "$(now_ms)" -lt "$deadline" ]; do
  if ! kill -0 "$copier" 2>/dev/null && ! kill -0 "$asker" 2>/dev/null && [ "$(count)" -le $((pinned + meanwhile)) ]; then
    end=$(now_ms)
    break
  fi
  sleep 0.1
done
wait "$copier" "$asker" 2>/dev/null || true
sleep 1 # the last copy taken in
peak=$(rss_mb VmHWM:)
stop_probe
read -r answered clear_status <"$work/answered" || { answered=never; clear_status=none; }
read -r gui_worst gui_missed < <(gui_max "$work/probe.out" "$start" "$(now_ms)")
gui="gui_max_ms=$gui_worst gui_failed=$gui_missed"
[ "$clear_status" = 0 ] || echo "quorvella clear ended with status $clear_status: $(head -c 300 "$work/clear.out")" >&2
left=$(count)
kept=$(copies)
end_program >"$work/ended"
read -r _ first_status <"$work/ended"
echo "items=$items clear_answer_ms=$(since "$start" "$answered") clear_status=$clear_status clear_ms=$(since "$start" "$end") $gui" \
  "idle_rss_mb=$idle peak_rss_mb=$peak items_left=$left copies_kept=$kept/$meanwhile exit_status=$first_status" \
  "save_errors=$(save_errors "$work/program.log") deletions_taken_in=$(taken_in "$work/program.log")"

# The same copies without a clear.
profile="$work/profile-copies"
store="$profile/data/$seeded_store_app/Storage.sqlite"
fresh_start
start_probe "$work/probe-copies.out"
for i in $(seq -w 1 $meanwhile); do
  sleep 0.3
  printf 'copy %s made without a clear' "$i" | xclip -selection clipboard -i
done
sleep 1
stop_probe
gui_max "$work/probe-copies.out" "$start" "$(now_ms)" >"$work/copies-gui"
echo "copies_alone_gui_max_ms=$(cut -d' ' -f1 "$work/copies-gui")"
end_program >/dev/null
fi

# The clear alone, in a profile of its own.
if wants alone; then
profile="$work/profile-alone"
store="$profile/data/$seeded_store_app/Storage.sqlite"
fresh_start
start_probe "$work/probe-alone.out"
ask_clear -alone
cleared=never
deadline=$(($(now_ms) + 600000))
while [ "$(now_ms)" -lt "$deadline" ]; do
  if [ "$(count)" -le "$pinned" ]; then cleared=$(now_ms); break; fi
  sleep 0.05
done
wait "$asker" 2>/dev/null || true
stop_probe
read -r answered status <"$work/answered-alone" || { answered=never; status=none; }
[ "$status" = 0 ] || echo "quorvella clear ended with status $status: $(head -c 300 "$work/clear-alone.out")" >&2
read -r gui_worst _ < <(gui_max "$work/probe-alone.out" "$start" "$(now_ms)")
echo "alone_answer_ms=$(since "$start" "$answered") alone_cleared_ms=$(since "$start" "$cleared") alone_gui_max_ms=$gui_worst" \
  "alone_files_left=$(content_files)"
end_program >/dev/null
fi

# SIGTERM without and with the clear at quit, each in a profile of its own.
if wants quit; then
profile="$work/profile-quit"
store="$profile/data/$seeded_store_app/Storage.sqlite"
fresh_start
end_program >"$work/ended-quit"
read -r quit_ms quit_status <"$work/ended-quit"
profile="$work/profile-quit-clear"
store="$profile/data/$seeded_store_app/Storage.sqlite"
fresh_start 'clearOnQuit=true'
end_program >"$work/ended-quit-clear"
read -r quit_clear_ms quit_clear_status <"$work/ended-quit-clear"
recorded=$(store_query "$store" "SELECT COUNT(*) FROM history_change WHERE entity = 'HistoryItem' AND kind = 2")
echo "quit_ms=$quit_ms quit_status=$quit_status quit_clear_ms=$quit_clear_ms quit_clear_status=$quit_clear_status" \
  "quit_clear_items_left=$(count) quit_clear_files_left=$(content_files) quit_clear_deletions_recorded=$recorded"
fi

# SIGTERM during the clear, in a profile of its own.
if wants sigterm; then
profile="$work/profile-sigterm"
store="$profile/data/$seeded_store_app/Storage.sqlite"
fresh_start
start=$(now_ms)
in_profile "$qv_bin" clear >/dev/null 2>&1 &
asker=$!
for i in 1 2 3; do
  sleep 0.3
  printf 'copy %s made during the clear' "$i" | xclip -selection clipboard -i
done
sleep "$(awk -v s="$start" -v n="$(now_ms)" 'BEGIN { d = (s + 1200 - n) / 1000; print (d > 0 ? d : 0) }')"
end_program >"$work/ended"
read -r term_ms status <"$work/ended"
wait "$asker" 2>/dev/null || true
sound=$(store_query "$store" "SELECT (SELECT integrity_check = 'ok' FROM pragma_integrity_check)
  AND NOT EXISTS (SELECT 1 FROM HistoryItemContent c WHERE NOT EXISTS (SELECT 1 FROM HistoryItem i WHERE i.id = c.item_id))
  AND NOT EXISTS (SELECT 1 FROM HistoryItem i WHERE NOT EXISTS (SELECT 1 FROM HistoryItemContent c WHERE c.item_id = i.id))")
left_at_sigterm=$(count)
# The next start goes on with the clear the quit stopped.
start=$(now_ms)
bench_start "$profile" "$work/program-again.log"
resumed=never
deadline=$(($(now_ms) + 600000))
while [ "$(now_ms)" -lt "$deadline" ] && kill -0 "$qv_pid" 2>/dev/null; do
  if [ "$(count)" -le $((pinned + 3)) ]; then
    resumed=$(($(now_ms) - start))
    break
  fi
  sleep 0.1
done
echo "sigterm_ms=$term_ms exit_status=$status items_after_sigterm=$left_at_sigterm copies_kept_at_sigterm=$(copies)/3" \
  "sound=$([ "$sound" = 1 ] && echo yes || echo "no($sound)") cleared_at_next_start_ms=$resumed items_after_next_start=$(count)"
end_program >/dev/null
fi

# The clear meeting the data migrations, in a profile of its own.
if wants migrations; then
profile="$work/profile-migrations"
store="$profile/data/$seeded_store_app/Storage.sqlite"
settings="$profile/config/$seeded_store_app/settings.ini"
bench_profile "$profile" "$seeded"
sed -i '/^migrations=/d' "$settings"
bench_settings "$profile" '[General]' 'tutorialShownV1=true' 'tutorialShownV2=true' 'suppressClearAlert=true'
bench_start "$profile" "$work/program-migrations.log"
for _ in $(seq 600); do grep -q "services-started" "$work/program-migrations.log" && break; sleep 0.1; done
shown=no
for _ in $(seq 50); do
  if in_profile xdotool search --onlyvisible --name '^Quorvella$' >/dev/null 2>&1; then shown=yes; break; fi
  sleep 0.1
done
sleep 3
start_probe "$work/probe-migrations.out"
status=0
in_profile "$qv_bin" clear >"$work/clear-migrations.out" 2>&1 || status=$?
answered=$(now_ms)
[ "$status" = 0 ] || echo "quorvella clear ended with status $status: $(head -c 300 "$work/clear-migrations.out")" >&2
bench_wait_settled "the migrations after the clear" >/dev/null
stop_probe
read -r gui_worst _ < <(gui_max "$work/probe-migrations.out" "$start" "$(now_ms)")
left=$(count)
end_program >/dev/null # the settings are written as the program ends
done_count=$(PYTHONPATH="$here/bench/lib" python3 -c 'import sys, migration_record as m
done = m.done(sys.argv[1])
print(sum(n in done for n in m.DATA))' "$settings")
echo "migrations_window_shown=$shown migrations_clear_status=$status migrations_clear_ms=$((answered - start))" \
  "migrations_gui_max_ms=$gui_worst migrations_save_errors=$(save_errors "$work/program-migrations.log")" \
  "migrations_deletions_taken_in=$(taken_in "$work/program-migrations.log") migrations_done=$done_count/7 migrations_items_left=$left"
fi
