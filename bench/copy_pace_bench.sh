#!/usr/bin/env bash
# Copies the real program keeps when other programs copy faster than a person does, in the
# X11 session: for each pace, COPIES distinct short texts, each copied by its own xclip
# process, started PACE ms apart (each owner holds the clipboard until the next one takes
# it). Prints one line per pace
#   pace_ms=P sent=N stored=S
# (stored: the items the run added to the store once the copies have landed; every text
# is different, so no copy is merged into another).
# Usage: bench/copy_pace_bench.sh [PROGRAM [COPIES [PACE_MS...]]]
#   defaults: build/bin/quorvella, 200 copies, paces 50 20 10 ms;
#   with QV_BENCH_SMOKE=1, as scripts/bench-smoke runs it: 10 copies.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${QV_IN_SESSION:-}" ]; then
  exec "$here/scripts/x11-session" "$0" "$@"
fi

program="${1:-$here/build/bin/quorvella}"
if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then copies="${2:-10}"; else copies="${2:-200}"; fi
paces=("${@:3}")
[ ${#paces[@]} -gt 0 ] || paces=(50 20 10)
probe="$here/build/bench/gui_probe"
. "$here/bench/program_session.sh"
start_program pace-bench
store="$store_dir/Storage.sqlite"

stored() { sqlite3 "$store" 'SELECT COUNT(*) FROM HistoryItem' 2>/dev/null || echo 0; }
# Waits until the store has not grown for two seconds (the last copies have landed).
settle() {
  local last=-1 now
  for _ in $(seq 60); do
    now=$(stored)
    [ "$now" = "$last" ] && break
    last=$now
    sleep 2
  done
}

for pace in "${paces[@]}"; do
  before=$(stored)
  # Started on a schedule rather than after each other's start-up, so that the pace holds
  # however long one xclip takes to start; each one ends when the next takes the clipboard.
  python3 - "$copies" "$pace" <<'PY'
import subprocess, sys, time, random
count, pace = int(sys.argv[1]), float(sys.argv[2]) / 1000.0
tag = random.getrandbits(48)
owners = []
start = time.monotonic()
for i in range(count):
    delay = start + i * pace - time.monotonic()
    if delay > 0:
        time.sleep(delay)
    p = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p.stdin.write(f"pace {sys.argv[2]} ms copy {i} of {tag:x}".encode())
    p.stdin.close()
    owners.append(p)
time.sleep(1)
for p in owners[:-1]:
    try:
        p.wait(timeout=5)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
owners[-1].kill()  # the last owner leaves; its copy is kept and offered again
owners[-1].wait()
PY
  settle
  printf 'pace_ms=%s sent=%s stored=%s\n' "$pace" "$copies" $(($(stored) - before))
done
