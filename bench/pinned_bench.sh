#!/usr/bin/env bash
# The pinned window over a long history, driven as a user drives it: the first search
# after a start (the program started afresh, the hot key at once and a query typed into
# the search row while the search index may still be reading the history: from the last
# key to the whole answer's rows painted, not an empty or partial first answer), the hot
# key opens it (from the hot key to its rows painted), a click on a list of the scope row
# switches what it shows (from the click to the new rows painted), a search typed into its
# search row (from the last key to the found rows painted, the 0.3 s debounce included),
# and the resident memory with the panel open. Every time is measured from outside by
# build/bench/qv_paint_watch, which presses the keys and clicks through XTest and watches
# the window's pixels until they settle; the program's log only tells that the answer the
# pixels must show has come ("[PinnedMetrics] search answered whole", "rows-shown").
# Runs inside a private X11 session (scripts/x11-session); prints one line per step and then
#   first_search_ms_median=… open_ms_median=… filter_ms_median=… search_ms_median=… rss_mb=…
#
# Usage: bench/pinned_bench.sh [ITEMS] [RUNS]       (defaults: 100000 items, 7 runs;
#   with QV_BENCH_SMOKE=1, as scripts/bench-smoke runs it: 200 items, 1 run)
# QV_PINNED_SEEDED=DIR runs the first search alone over the data folder DIR seeded
# elsewhere (e.g. build/bench/startup-store-1000000 of the growth bench; it is only read)
# and prints first_search_ms_median=…
# Targets: open < 150 ms, filter < 100 ms, search < 200 ms, resident < 150 MB.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then items="${1:-200}" runs="${2:-1}"; else items="${1:-100000}" runs="${2:-7}"; fi

. "$here/bench/lib/program.sh"
if [ -n "${QV_PINNED_SEEDED:-}" ]; then
  bench_session "$here/build/bench/qv_pinned_seed" "$0" "$@"
  seeded="$QV_PINNED_SEEDED"
  [ -s "$seeded/$seeded_store_app/Storage.sqlite" ] || { echo "no seeded store in $seeded" >&2; exit 1; }
else
  bench_seeded_session "$here/build/bench/qv_pinned_seed" pinned "$0" "$@"
fi

bench_workdir
profile="$work/profile"
bench_profile "$profile" "$seeded"
bench_settings "$profile" '[General]' 'tutorialShownV1=true' 'tutorialShownV2=true'

[ -x "$here/build/bench/qv_paint_watch" ] || { echo "build first: build/bench/qv_paint_watch is missing" >&2; exit 1; }
# The milliseconds qv_paint_watch measured on the pinned window, ARGS passed on; GATE: the
# log's text that must have come (after what the log holds now) before the pixels count
# as the answer.
painted() {
  local gate="$1" out; shift
  out=$("$here/build/bench/qv_paint_watch" --window Pinned "$@" --gate "$log" "$(stat -c %s "$log")" "$gate") || {
    kill -0 "$qv_pid" 2>/dev/null || { echo "quorvella exited" >&2; cat "$log" >&2; }
    echo "the pinned window was not painted" >&2; exit 1; }
  out=${out#ms=}
  echo "${out%% *}"
}
# The rows of the last whole answer of a search.
answered_rows() { grep "search answered whole" "$log" | tail -1 | sed 's/.* rows=\([0-9]*\).*/\1/'; }
panel_id() { for w in $(xdotool search --onlyvisible --class quorvella 2>/dev/null); do
  [ "$(xdotool getwindowname "$w")" = "Pinned" ] && { echo "$w"; return; }; done; }
wait_up() {
  until grep -q "permission-check" "$log"; do
    kill -0 "$qv_pid" 2>/dev/null || { echo "quorvella exited" >&2; cat "$log" >&2; exit 1; }
    sleep 0.1
  done
}
stop_program() { kill -TERM "$qv_pid"; wait "$qv_pid" 2>/dev/null || true; qv_pid=""; }

# The first search after a start. A first start in the profile catches up with the
# seeding and runs the one-time data upgrades of a store it has not seen, as only a
# user's very first start does: it runs until idle, and each measured start begins from
# a fresh copy of the profile it left.
log="$work/warm.log"
bench_start "$profile" "$log"
wait_up
bench_wait_settled "the first start" >/dev/null
stop_program
first=()
for i in $(seq "$runs"); do
  # The content files (the store's and its backups') linked, as the program never
  # writes one in place; every other file a copy of its own.
  run="$work/first-run"
  rm -rf "$run"
  cp -al "$profile" "$run"
  (cd "$profile" && find . -type f -not -path '*/PrivateData/HistoryItemContents/*' -not -path './runtime/*' -print0) |
    while IFS= read -r -d '' f; do cp -a --remove-destination "$profile/$f" "$run/$f"; done
  rm -rf "$run/runtime"
  mkdir -m 700 "$run/runtime"
  log="$work/first.log"
  bench_start "$run" "$log"
  wait_up
  painted "rows-shown reason=open " --appear --keys super+shift+semicolon >/dev/null
  xdotool key ctrl+f; sleep 0.3
  ms=$(painted "search answered whole" --type 4242 --delay 20); first+=("$ms")
  echo "first search run $i: $ms ms, $(answered_rows) rows"
  stop_program
done
if [ -n "${QV_PINNED_SEEDED:-}" ]; then
  printf 'first_search_ms_median=%s\n' "$(printf '%s\n' "${first[@]}" | median)"
  exit 0
fi

log="$work/run.log"
bench_start "$profile" "$log"
wait_up
sleep 1

# Opening: the hot key, rows painted; the hot key again closes it.
open=()
for i in $(seq "$runs"); do
  ms=$(painted "rows-shown reason=open " --appear --keys super+shift+semicolon); open+=("$ms")
  echo "open   run $i: $ms ms"
  if [ "$i" -lt "$runs" ]; then
    xdotool key super+shift+semicolon
    while [ -n "$(panel_id)" ]; do sleep 0.05; done
    sleep 0.3
  fi
done
panel="$(panel_id)"
[ -n "$panel" ] || { echo "the pinned window is not on screen" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$panel")"   # X Y WIDTH HEIGHT
rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$qv_pid/status")

# Switching: the scope row's second and third lists ("Favorites", "Snippets") in turn.
filter=()
for i in $(seq "$runs"); do
  if [ $((i % 2)) -eq 1 ]; then x=$((X + 82)); else x=$((X + 150)); fi
  ms=$(painted "rows-shown reason=filter " --click "$x" $((Y + 48))); filter+=("$ms")
  echo "filter run $i: $ms ms"
done
# Back to every item for the searches.
painted "rows-shown reason=filter " --click $((X + 27)) $((Y + 48)) >/dev/null

# Searching the whole history: Ctrl+F shows the search row with the keys in it.
xdotool key ctrl+f; sleep 0.3
words=("lazy dog" "item 4242" "brown fox" "#A" "copying text" "alias 77" "quick")
search=()
for i in $(seq "$runs"); do
  xdotool key ctrl+a BackSpace
  sleep 0.8
  ms=$(painted "search answered whole" --type "${words[$(( (i - 1) % ${#words[@]} ))]}" --delay 20); search+=("$ms")
  echo "search run $i: $ms ms, $(answered_rows) rows"
done
rss_open_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$qv_pid/status")
[ "$rss_open_kb" -gt "$rss_kb" ] && rss_kb=$rss_open_kb

printf 'first_search_ms_median=%s open_ms_median=%s filter_ms_median=%s search_ms_median=%s rss_mb=%.1f\n' \
  "$(printf '%s\n' "${first[@]}" | median)" "$(printf '%s\n' "${open[@]}" | median)" "$(printf '%s\n' "${filter[@]}" | median)" \
  "$(printf '%s\n' "${search[@]}" | median)" "$(echo "$rss_kb / 1024" | bc -l)"
