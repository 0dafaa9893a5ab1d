#!/usr/bin/env bash
# Copies the real program keeps when other programs copy faster than a person does, in the
# X11 session: for each kind of owner and each pace, COPIES distinct short texts, each
# copied by its own xclip process, started PACE ms apart. A forking xclip (xclip's default,
# what `echo x | xclip -sel c` in a script does) goes to the background and keeps the
# clipboard there; `xclip -quiet` keeps it in the foreground. Each one holds the clipboard
# until the next one takes it. The program and the copying run on two cores (QV_PACE_CORES,
# default 0,1), one of them shared with a busy loop (QV_PACE_BUSY=0 leaves it out).
# Prints one line per owner kind and pace
#   owners=fork|quiet pace_ms=P sent=N held_5ms=H kept=K last_is_item1=yes|no
# measured from outside, as a user sees it: `quorvella get N` from 1 down to the first item
# that is not a copy of this run (kept: distinct copies of the run among them; every text is
# different, so none is merged into another), and whether item 1 is the copy that still holds
# the clipboard at the end (`xclip -o`; with forking owners the last one started is not
# always the last to take the clipboard). held_5ms: the copies whose owner held the clipboard
# for 5 ms or more before the next took it, as another program hears the changes
# (build/bench/qv_clipboard_watch): on a busy machine copies started 20 ms apart take the
# clipboard in clumps, and one replaced within a millisecond cannot be asked by anyone.
# Usage: bench/copy_pace_bench.sh [PROGRAM [COPIES [PACE_MS...]]]
#   defaults: build/bin/quorvella, 200 copies, paces 50 20 10 ms, owners "fork quiet"
#   (QV_PACE_OWNERS); with QV_BENCH_SMOKE=1, as scripts/bench-smoke runs it: 10 copies.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${QV_IN_SESSION:-}" ]; then
  exec "$here/scripts/x11-session" "$0" "$@"
fi

program="${1:-$here/build/bin/quorvella}"
if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then copies="${2:-10}"; else copies="${2:-200}"; fi
paces=("${@:3}")
[ ${#paces[@]} -gt 0 ] || paces=(50 20 10)
read -r -a owner_kinds <<<"${QV_PACE_OWNERS:-fork quiet}"
cores="${QV_PACE_CORES:-0,1}"
probe="$here/build/bench/gui_probe"
watch="$here/build/bench/qv_clipboard_watch"
[ -x "$watch" ] || { echo "build first: $watch is missing" >&2; exit 1; }
. "$here/bench/program_session.sh"
start_program pace-bench
# The program's threads (and those it starts later) on the two cores.
taskset -a -p -c "$cores" "$program_pid" >/dev/null
busy_pid=
if [ "${QV_PACE_BUSY:-1}" = 1 ]; then
  taskset -c "${cores%%,*}" sh -c 'while :; do :; done' &
  busy_pid=$!
fi
stop_all() {
  [ -n "$busy_pid" ] && kill "$busy_pid" 2>/dev/null || true
  stop_program
}
trap stop_all EXIT

# The item at position $1 as `get` prints it (empty when there is none).
item() { "$program" get "$1" 2>/dev/null || true; }
# Waits until item 1 has not changed for two seconds (the last copies have landed).
settle() {
  local last='' now
  for _ in $(seq 60); do
    now=$(item 1)
    [ -n "$now" ] && [ "$now" = "$last" ] && break
    last=$now
    sleep 2
  done
}

for owners in "${owner_kinds[@]}"; do
  for pace in "${paces[@]}"; do
    tag=$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
    changes="$work/changes.$owners.$pace"
    "$watch" >"$changes" &
    watch_pid=$!
    for _ in $(seq 50); do grep -q ready "$changes" 2>/dev/null && break; sleep 0.1; done
    # Started on a schedule rather than after each other's start-up, so that the pace holds
    # however long one xclip takes to start.
    taskset -c "$cores" python3 - "$copies" "$pace" "$owners" "$tag" <<'PY'
import subprocess, sys, time
count, pace, owners, tag = int(sys.argv[1]), float(sys.argv[2]) / 1000.0, sys.argv[3], sys.argv[4]
args = ["xclip", "-selection", "clipboard", "-i"]
if owners == "quiet":
    args.insert(1, "-quiet")
owners_started = []
start = time.monotonic()
for i in range(count):
    delay = start + i * pace - time.monotonic()
    if delay > 0:
        time.sleep(delay)
    p = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p.stdin.write(f"{owners} {sys.argv[2]} ms copy {i} of {tag}".encode())
    p.stdin.close()
    owners_started.append(p)
for p in owners_started:  # a forking xclip's first process ends at once; -quiet ones once replaced
    try:
        p.wait(timeout=0 if owners == "quiet" else 5)
    except subprocess.TimeoutExpired:
        pass
PY
    settle
    kill "$watch_pid" 2>/dev/null || true
    wait "$watch_pid" 2>/dev/null || true
    # Owners of the run (not departures), each held until the next change; the last one
    # still holds the clipboard.
    held=$(awk '$1 ~ /^[0-9]+$/ { owner[n] = $1; since[n] = $2; n++ }
      END { h = 0; for (i = 0; i < n; i++) if (owner[i] != 0 && (i == n - 1 || since[i + 1] - since[i] >= 5)) h++; print h }' "$changes")
    holder=$(xclip -o -selection clipboard 2>/dev/null || true)
    first=$(item 1)
    kept=0
    seen=" "
    for n in $(seq 1 $((copies + 20))); do
      text=$(item "$n")
      case "$text" in
        *" of $tag") ;;
        *) break ;;
      esac
      case "$seen" in *" $text|"*) ;; *) kept=$((kept + 1)); seen="$seen $text|" ;; esac
    done
    last=no
    [ -n "$first" ] && [ "$first" = "$holder" ] && last=yes
    printf 'owners=%s pace_ms=%s sent=%s held_5ms=%s kept=%s last_is_item1=%s\n' "$owners" "$pace" "$copies" "$held" "$kept" "$last"
  done
done
