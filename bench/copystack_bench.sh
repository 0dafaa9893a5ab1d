#!/usr/bin/env bash
# The copy stack's Ctrl+V road over the real program in the X11 session: N copies made
# with xclip while the stack is open, then N Ctrl+V presses with xdotool PAUSE s apart
# into another program's text field. Prints
#   pasted=N wrong=M advance_ms_median=X advance_ms_max=Y
# (pasted: items that reached the field; wrong: items missing, doubled or out of queue
# order; advance: from the moment the program hears a press to the moment it puts the
# next item on the clipboard, from its own trace lines, stamped as they arrive).
# Usage: bench/copystack_bench.sh [ITEMS PAUSE]     (defaults: 50 items, 0.3 s; with
#   QV_BENCH_SMOKE=1, as scripts/bench-smoke runs it: 5 items)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${QV_IN_SESSION:-}" ]; then
  exec "$here/scripts/x11-session" "$0" "$@"
fi

if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then d_items=5; else d_items=50; fi
items="${1:-$d_items}"; pause="${2:-0.3}"
bin="$here/build/bin/quorvella"
target="$here/build/tests/qv_paste_target"
[ -x "$bin" ] && [ -x "$target" ] || { echo "build first: $bin or $target is missing" >&2; exit 1; }

work="$(mktemp -d "$XDG_RUNTIME_DIR/copystack-bench.XXXXXX")"
for d in config data cache state runtime; do mkdir -p "$work/$d"; done
chmod 700 "$work/runtime"
mkdir -p "$work/config/com.pelmoris.quorvella.mac"
printf '[General]\ntutorialShownV1=true\ntutorialShownV2=true\npasteStackOrder=queue\n' \
  >"$work/config/com.pelmoris.quorvella.mac/settings.ini"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
wait_for() { # file text seconds
  for _ in $(seq $(($3 * 20))); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}

"$target" qv-copystack-bench >"$work/target.out" 2>/dev/null &
pids+=($!)
wait_for "$work/target.out" '^ready$' 10 || { echo "the text field did not start" >&2; exit 1; }
xdotool search --sync --name '^qv-copystack-bench$' windowactivate --sync >/dev/null

# The lines are stamped by a reader in a process substitution, so that $! is the program
# itself: the end kills the program, not only its reader (a program left writing to no
# one ran on until its next line, minutes later, and held the run that long).
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" env -u QT_QPA_PLATFORM \
  "$bin" 2>"$work/program.err" > >(python3 -u -c '
import sys, time
for line in sys.stdin:
    sys.stdout.write("%.1f %s" % (time.monotonic() * 1000, line))
' >"$work/program.out") &
pids+=($!)
wait_for "$work/program.out" 'services-started' 20 || { echo "the program did not start" >&2; exit 1; }
xdotool key super+apostrophe
wait_for "$work/program.out" 'strategy selected=inputMonitoring' 10 || { echo "the stack did not listen" >&2; exit 1; }

# Each copy is collected before the next one, which comes after the second in which the
# stack takes a change of the clipboard for the echo of its own write.
for i in $(seq 1 "$items"); do
  before=$(grep -c 'firstToClipboard() title' "$work/program.out" || true)
  printf '<%s>' "$i" | xclip -selection clipboard -i
  for _ in $(seq 100); do
    now=$(grep -c 'firstToClipboard() title' "$work/program.out" || true)
    [ "$now" -gt "$before" ] && break
    sleep 0.02
  done
  sleep 1.05
done
sleep 0.5

for i in $(seq 1 "$items"); do
  start=$(date +%s%3N)
  xdotool key ctrl+v
  left=$(awk -v s="$start" -v p="$pause" -v n="$(date +%s%3N)" 'BEGIN { d = p - (n - s) / 1000; print (d > 0 ? d : 0) }')
  sleep "$left"
done
sleep 1
active=$(xdotool getactivewindow getwindowname 2>&1 || true)

python3 - "$items" "$work/target.out" "$work/program.out" "$active" <<'PY'
import re, statistics, sys
n = int(sys.argv[1])
text = ""
for line in open(sys.argv[2]):
    if line.startswith("text:"):
        text = line[5:].rstrip("\n")
got = [int(x) for x in re.findall(r"<(\d+)>", text)]
want = list(range(1, n + 1))
wrong = sum(1 for i in range(max(len(got), n)) if i >= len(got) or i >= n or got[i] != want[i])
adv, heard = [], None
for line in open(sys.argv[3]):
    stamp, _, rest = line.partition(" ")
    if "input monitoring strategy observed Cmd+V" in rest:
        heard = float(stamp)
    elif "firstToClipboard() title" in rest and heard is not None:
        adv.append(float(stamp) - heard)
        heard = None
if not adv:
    # Measured nothing: say why, from what the program made of the presses.
    log = open(sys.argv[3]).read()
    heard = log.count("input monitoring strategy observed Cmd+V")
    ours = log.count("paste key typed in a window of ours")
    sys.exit(f"copystack_bench: no Ctrl+V advanced the stack: {n} pressed, {heard} heard as a paste, {ours} typed in a "
             f"window of the program's own; the active window after the presses: {sys.argv[4]}")
adv.sort()
print(f"pasted={len(got)} wrong={wrong} advance_ms_median={statistics.median(adv):.0f} advance_ms_max={adv[-1]:.0f} advances={len(adv)}")
PY
