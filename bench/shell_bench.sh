#!/usr/bin/env bash
# The command line against the running program with large items: `get 1` of a 60 MB text
# and `select 1` of a 10 MB HTML-only copy, each offered with xclip first. Beside it,
# build/bench/gui_probe asks the program for its usage every 20 ms over the single-instance
# socket (answered on the GUI thread). For each command prints
#   <case> exit=E wall_ms=W out_mb=O client_peak_rss_mb=C program_peak_rss_mb=P gui_max_ms=M
# and, when the command failed, what it said.
# (wall: the command from start to exit, its output written to a file; the peaks are the
# resident memory of the command and of the program while it ran; gui_max_ms: the slowest
# probe answer meanwhile).
# Usage: bench/shell_bench.sh [PROGRAM]   (default build/bin/quorvella)
#   QV_BENCH_SMOKE=1 (scripts/bench-smoke) makes the items a 1 MB text and a 200 KB HTML.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${QV_IN_SESSION:-}" ]; then
  exec "$here/scripts/x11-session" "$0" "$@"
fi

program="${1:-$here/build/bin/quorvella}"
# A pause that lets things settle: as given, or half a second in a smoke run.
settle_s() { if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then echo 0.5; else echo "$1"; fi; }
probe="$here/build/bench/gui_probe"
. "$here/bench/program_session.sh"
start_program shell-bench
contents="$store_dir/PrivateData/HistoryItemContents"
"$probe" 20 >"$work/probe.out" &
probe_pid=$!

python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
small = os.environ.get("QV_BENCH_SMOKE") == "1"
line = b"a line of a very long copied text, the same again and again, to sixty megabytes\n"
open(f"{work}/text_60MB", "wb").write(line * ((1024 if small else 60 * 1024) * 1024 // len(line) + 1))
p = b"<p>Hello <b>world</b>, a flat document of many short paragraphs &amp; entities.</p>\n"
open(f"{work}/html_10MB", "wb").write(p * ((200 if small else 10 * 1024) * 1024 // len(p) + 1))
PY

# Offers the file and waits until its content file is written.
offer() {
  local file="$work/$1" size
  size=$(stat -c %s "$file")
  xclip -selection clipboard -t "$2" -i "$file"
  for _ in $(seq 1200); do # up to 120 s
    find "$contents" -type f -size "${size}c" 2>/dev/null | grep -q . && break
    sleep 0.1
  done
  sleep "$(settle_s 3)"
}

# Runs the command (output to a file) and prints its figures.
measure() {
  local name="$1"
  shift
  echo 5 >"/proc/$program_pid/clear_refs" 2>/dev/null || true # restart the peak memory count
  python3 - "$work" "$name" "$program_pid" "$program" "$@" <<'PY'
import os, resource, subprocess, sys, time
work, name, pid, program, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
start = time.time()
with open(f"{work}/{name}.out", "wb") as out:
    run = subprocess.run([program] + args, stdout=out, stderr=subprocess.PIPE)
code = run.returncode
end = time.time()
time.sleep(0.2)
client = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
try:
    program_peak = next(float(l.split()[1]) / 1024 for l in open(f"/proc/{pid}/status") if l.startswith("VmHWM:"))
except OSError:
    sys.exit(f"shell_bench: the program is gone after {name} (exit {code})")
asked = [p for p in (l.split() for l in open(f"{work}/probe.out")) if len(p) >= 2 and start * 1000 <= int(p[0]) <= end * 1000 + 200]
if not asked:
    sys.exit(f"shell_bench: the GUI probe asked nothing during {name} (is build/bench/gui_probe running?)")
lat = [int(p[1]) for p in asked if len(p) == 2 and p[1] != "fail"]
size = os.path.getsize(f"{work}/{name}.out") / 1048576
print(f"{name} exit={code} wall_ms={int((end - start) * 1000)} out_mb={size:.1f} client_peak_rss_mb={client:.1f} "
      f"program_peak_rss_mb={program_peak:.1f} gui_max_ms={max(lat) if lat else 'nan'}")
if code != 0:
    print(f"  {name}: {run.stderr.decode(errors='replace').strip()}")
PY
}

offer text_60MB UTF8_STRING
measure get_text_60MB get 1
measure get_text_60MB_again get 1
offer html_10MB text/html
measure select_html_10MB select 1
