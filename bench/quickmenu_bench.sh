#!/usr/bin/env bash
# The quick menu of the real program over a history of 100,000 items, in a private X11
# session: a text field of another program has the focus, the popup hot key is pressed
# with xdotool, a query that only an old item matches is typed, Escape closes; RUNS times.
# Beside it, build/bench/gui_probe asks the program for its usage every 10 ms over the
# single-instance socket (answered on the GUI thread). Prints
#   open_ms_median=… open_ms_p95=… first_search_ms=… search_ms_median=… gui_stall_ms_max=…
#   gui_probe_failed=… rss_mb=… search_no_items_frames=… search_resizes_max=… search_cut_frames=…
# Every time is measured from outside, by build/bench/qv_paint_watch, which presses the keys
# through XTest and watches the popup's pixels: open, from the hot key to the panel painted
# with its cards; search, from the last key of the query to the matching card painted (the
# 0.3 s search debounce included; the program's log only tells that the one match was
# found). The first run opens and searches as soon as the program is up, while the search
# index may still be read. gui_stall: the slowest answer of the probe while searching, an
# unanswered probe counting as long as it waited (gui_probe_failed counts them). rss:
# resident memory after the last open and search. Frame by frame, from every copy
# qv_paint_watch took of the popup while a search settled and answered (its size changes
# included): search_no_items_frames, the copies that showed no card at the top of the
# list ("No items") in all searches; search_resizes_max, the most size changes of the
# panel after the search settled (0.3 s after the last key) in one search; and
# search_cut_frames, the copies after the last size change whose bottom (the row of lists)
# is not what the panel finally shows there, as when the panel shrank before it was drawn
# again, cutting off its lower parts.
# Usage: bench/quickmenu_bench.sh [ITEMS] [RUNS]      (defaults: 100000 items, 15 runs;
#   with QV_BENCH_SMOKE=1, as scripts/bench-smoke runs it: 200 items, 1 run)
#   QV_BENCH_LOG=FILE keeps the program's quick menu lines (timings and counts only).
#   QV_PROGRAM runs another build of the program (an earlier one, to compare).
# Targets: open median < 100 ms; search median < 700 ms from the last key (the 0.3 s
# debounce and the panel fitted to its answer included), the first search within 100 ms of
# it; GUI stall < 30 ms with no probe unanswered; rss < 150 MB; no "No items" frame and no
# cut frame, one size change per search.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then items="${1:-200}" runs="${2:-1}"; else items="${1:-100000}" runs="${2:-15}"; fi

if [ -z "${QV_IN_SESSION:-}" ]; then
  for f in build/bin/quorvella build/bench/qv_seed_store build/bench/gui_probe build/bench/qv_paint_watch build/tests/qv_paste_target; do
    [ -x "$here/$f" ] || { echo "build first: $f is missing" >&2; exit 1; }
  done
  exec "$here/scripts/x11-session" "$0" "$@"
fi

bin="${QV_PROGRAM:-$here/build/bin/quorvella}"
seeded="$here/build/bench/startup-store-$items"
. "$here/bench/lib/seeded_store.sh"
seeded_store "$here/build/bench/qv_seed_store" "$seeded" "$items"

work="$(mktemp -d)"
pids=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  # The program's quick menu and start-up lines (timings and counts only), also when a
  # run failed.
  [ -z "${QV_BENCH_LOG:-}" ] || grep -E 'quickmenu|StartupMetrics|insertPoint' "$work/program.log" >"$QV_BENCH_LOG" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

profile="$work/profile"
mkdir -p "$profile"/{config,data/com.pelmoris.quorvella.mac,cache,state,runtime}
chmod 700 "$profile/runtime"
seeded_store_copy "$seeded" "$profile"
# Not a first start: the tutorial window would take the focus from the text field.
printf '[General]\ntutorialShownV1=true\ntutorialShownV2=true\n' >> "$profile/config/com.pelmoris.quorvella.mac/settings.ini"
export XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
  XDG_STATE_HOME="$profile/state" XDG_RUNTIME_DIR="$profile/runtime"

# The time now in milliseconds, without starting a process (which takes tens of
# milliseconds on a busy machine).
clock_ms() { local t=${EPOCHREALTIME/./}; printf -v "$1" '%s' $((t / 1000)); }
# Every line the program writes, with the time it arrived.
stamp() { python3 -u -c 'import sys, time
for line in sys.stdin: print(int(time.time() * 1000), line, end="", flush=True)'; }

"$bin" > >(stamp >"$work/program.log") 2>&1 &
qv_pid=$!
pids+=("$qv_pid")
for _ in $(seq 300); do grep -q services-started "$work/program.log" 2>/dev/null && break; sleep 0.1; done
grep -q services-started "$work/program.log" || { echo "the program did not start" >&2; cat "$work/program.log" >&2; exit 1; }
# The start-up permission check opens the settings window when something is missing, and
# that window would take the focus from the text field: wait for it and make sure.
for _ in $(seq 300); do grep -q permission-check "$work/program.log" && break; sleep 0.1; done
grep -q 'permission-check.*trusted=true keys=true' "$work/program.log" || {
  echo "the program lacks a permission or did not check:" >&2; grep -E 'StartupMetrics' "$work/program.log" >&2; exit 1; }

env -u QT_QPA_PLATFORM QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$here/build/tests/qv_paste_target" "qv bench field" >/dev/null 2>&1 &
pids+=("$!")
field=$(xdotool search --sync --onlyvisible --name '^qv bench field$' | head -n1)
xdotool windowactivate --sync "$field"

"$here/build/bench/gui_probe" 10 >"$work/probe.out" 2>/dev/null &
pids+=("$!")

# The milliseconds qv_paint_watch measured (its "ms=" figure), ARGS passed on; its lines on
# every copy go to $work/watch.txt.
painted() {
  local out
  out=$("$here/build/bench/qv_paint_watch" --window 'Quick Menu' "$@" 2>"$work/watch.txt") || {
    cat "$work/watch.txt" >&2
    echo "the popup was not painted; the active window: $(xdotool getactivewindow getwindowname 2>&1)" >&2; exit 1; }
  out=${out#ms=}
  echo "${out%% *}"
}

opens=() searches=() windows=()
for i in $(seq "$runs"); do
  # The hot key goes to the text field's program, as a user presses it there.
  [ "$(xdotool getactivewindow)" = "$field" ] || xdotool windowactivate --sync "$field"
  opens+=("$(painted --appear --keys super+semicolon)")
  sleep 0.3
  # Item numbers the first pages never hold: only the whole history can answer.
  query="number $((items / 2 + i * 7))"
  clock_ms typing
  mkdir -p "$work/frames/$i"
  searches+=("$(painted --verbose --dump "$work/frames/$i" --type "$query" --gate "$work/program.log" "$(stat -c %s "$work/program.log")" "quickmenu search results count=1 ")")
  mv "$work/watch.txt" "$work/frames/$i/copies.txt"
  clock_ms settled
  windows+=("$typing $settled")
  # The first Escape leaves the search, the next one closes.
  while xdotool search --onlyvisible --name '^Quick Menu$' >/dev/null; do xdotool key Escape; sleep 0.1; done
  sleep 0.5
done
rss=$(awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$qv_pid/status")

python3 - "$work/probe.out" "$rss" "$work/frames" "${opens[*]}" "${searches[*]}" "${windows[@]}" <<'PY'
import os, re, sys
probe, rss, frames_dir, opens, searches = sys.argv[1:6]
windows = [tuple(map(int, w.split())) for w in sys.argv[6:]]
opens = list(map(float, opens.split()))
searches = list(map(float, searches.split()))
if not opens or not searches:
    sys.exit("quickmenu_bench: no open or search was measured (RUNS is 0)")
first_search = searches[0]
opens, later = sorted(opens), sorted(searches[1:] or searches)
def median(v): return v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2
def p95(v): return v[min(len(v) - 1, int(round(0.95 * (len(v) - 1))))]
# A probe that got no answer waited for the GUI thread as long as it took to give up:
# a stall of at least that long. Its line gives when it asked and how long it waited.
stall = failed = asked = 0
for line in open(probe):
    parts = line.split()
    at = int(parts[0])
    if not any(a <= at <= b for a, b in windows):
        continue
    asked += 1
    if parts[1] == "fail":
        failed += 1
        stall = max(stall, int(parts[2]) if len(parts) > 2 else 0)
    else:
        stall = max(stall, int(parts[1]))
if not asked:
    sys.exit("quickmenu_bench: the GUI probe asked nothing while the searches ran (is build/bench/gui_probe running?)")

# The copies of one search: (ms after the last key, width, height, rows of pixels), the
# first taken before the keys. A copy is kept for every line of qv_paint_watch that shows
# a change; its file is the copy's number.
def copies(d):
    times = [None]
    for line in open(os.path.join(d, "copies.txt")):
        m = re.match(r"([+-][\d.]+) ms: \d+x\d+ changed (\d+)x(\d+)", line)
        if m and (m.group(2), m.group(3)) != ("0", "0"):
            times.append(float(m.group(1)))
    out = []
    for n, t in enumerate(times):
        with open(os.path.join(d, f"{n}.ppm"), "rb") as f:
            f.readline()
            w, h = map(int, f.readline().split())
            f.readline()
            data = f.read()
        out.append((t, w, h, [data[y * w * 3:(y + 1) * w * 3] for y in range(h)]))
    return out
def no_items(c):
    # No card at the top of the list: where the first card stands, one colour only.
    _, w, h, rows = c
    band = [r[30:(w - 10) * 3] for r in rows[10:min(h, 50)]]
    return len(set(band)) == 1 and len(set(band[0][i:i + 3] for i in range(0, len(band[0]), 3))) == 1
def differs(a, b):
    # Other than by a blinking caret (a change at most 3 pixels wide).
    xs = [x for ra, rb in zip(a, b) if ra != rb for x in range(0, len(ra), 3) if ra[x:x + 3] != rb[x:x + 3]]
    return bool(xs) and max(xs) - min(xs) >= 3 * 3
no_items_frames = resizes_max = cut_frames = 0
for name in sorted(os.listdir(frames_dir), key=int):
    cs = copies(os.path.join(frames_dir, name))
    no_items_frames += sum(1 for c in cs[1:] if no_items(c))
    changes = [i for i in range(1, len(cs)) if cs[i][1:3] != cs[i - 1][1:3]]
    resizes_max = max(resizes_max, sum(1 for i in changes if cs[i][0] >= 300))
    final = cs[-1]
    def bottom(c):
        # The lowest 34 rows, without the rounded corners (drawn again at a new size).
        return [r[30:(c[1] - 10) * 3] for r in c[3][-34:]]
    cut_frames += sum(1 for c in cs[(changes[-1] if changes else 1):] if c[1:3] == final[1:3] and differs(bottom(c), bottom(final)))
print(f"open_ms_median={median(opens):.1f} open_ms_p95={p95(opens):.1f} first_search_ms={first_search:.1f} "
      f"search_ms_median={median(later):.1f} gui_stall_ms_max={stall} gui_probe_failed={failed} rss_mb={rss} "
      f"search_no_items_frames={no_items_frames} search_resizes_max={resizes_max} search_cut_frames={cut_frames}")
print(f"opens_ms={opens} first_search_ms={first_search} later_searches_ms={later}", file=sys.stderr)
PY
