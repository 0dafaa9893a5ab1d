#!/usr/bin/env bash
# The real program's GUI thread while the worst copies arrive through the X11 clipboard:
# 3 MB of CJK text, HTML nested 20,000 elements deep, 10 MB of flat HTML, 10 MB and 60 MB
# of text and a 50 MB PNG (noise, so that it does not compress), each offered with xclip. Beside it, build/bench/gui_probe asks the program for its
# usage every 20 ms over the single-instance socket (answered on the GUI thread). For each
# copy prints
#   <copy> stored_ms=S gui_max_ms=M gui_p99_ms=P answers=N failed=F peak_rss_mb=R disk_mb=D
# (stored: until its content file was written; the GUI figures cover the copy and the 3 s
# after it was stored; peak_rss_mb: the program's peak resident memory during the copy).
# Usage: bench/history_stall_bench.sh [PROGRAM [COPY...]]
#   PROGRAM defaults to build/bin/quorvella; COPY names the copies to make (default: all).
#   QV_BENCH_SMOKE=1 (scripts/bench-smoke) makes each copy a hundredth of its size or less.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${QV_IN_SESSION:-}" ]; then
  exec "$here/scripts/x11-session" "$0" "$@"
fi

program="${1:-$here/build/bin/quorvella}"
shift || true
copies=("$@")
[ ${#copies[@]} -gt 0 ] || copies=(cjk_3MB html_nested_20000 html_flat_10MB text_10MB text_60MB png_50MB)
# A pause that lets things settle: as given, or half a second in a smoke run.
settle_s() { if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then echo 0.5; else echo "$1"; fi; }
probe="$here/build/bench/gui_probe"
. "$here/bench/program_session.sh"
start_program stall-bench
contents="$store_dir/PrivateData/HistoryItemContents"
"$probe" 20 >"$work/probe.out" &
probe_pid=$!

python3 - "$work" <<'PY'
import os, random, struct, sys, zlib
work = sys.argv[1]
small = os.environ.get("QV_BENCH_SMOKE") == "1"
table = "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经"
random.seed(7)
open(f"{work}/cjk_3MB", "wb").write("".join(random.choice(table) for _ in range(10000 if small else 1000000)).encode())
open(f"{work}/html_nested_20000", "wb").write(b"<div><span>" * (200 if small else 20000) + b"deeply nested text")
p = b"<p>Hello <b>world</b>, a flat document of many short paragraphs &amp; entities.</p>\n"
open(f"{work}/html_flat_10MB", "wb").write(p * ((100 if small else 10 * 1024) * 1024 // len(p) + 1))
line = b"a line of a very long copied text, the same again and again, to sixty megabytes\n"
open(f"{work}/text_10MB", "wb").write(line * ((1 if small else 10) * 1024 * 1024 // len(line) + 1))
open(f"{work}/text_60MB", "wb").write(line * ((1 if small else 60) * 1024 * 1024 // len(line) + 1))
# RGBA noise stored without compression: 3,620 x 3,620 pixels make 50 MB (362 x 362 in a
# smoke run), a picture every decoder has to read whole.
side = 362 if small else 3620
rows = b"".join(b"\0" + random.randbytes(side * 4) for _ in range(side))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
open(f"{work}/png_50MB", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
                                   + chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b""))
PY

now_ms() { date +%s%3N; }
rss_mb() { awk -v f="$1" '$1 == f { printf "%.1f", $2 / 1024 }' "/proc/$program_pid/status"; }

run_copy() {
  local name="$1" target="$2" file="$work/$1" size start stored end
  size=$(stat -c %s "$file")
  echo 5 >"/proc/$program_pid/clear_refs" 2>/dev/null || true # restart the peak memory count
  start=$(now_ms)
  xclip -selection clipboard -t "$target" -i "$file"
  stored=
  for _ in $(seq 1200); do # up to 120 s
    if find "$contents" -type f -size "${size}c" 2>/dev/null | grep -q .; then
      stored=$(now_ms)
      break
    fi
    sleep 0.1
  done
  sleep "$(settle_s 3)"
  end=$(now_ms)
  python3 - "$work/probe.out" "$name" "$start" "$end" "${stored:-}" "$(rss_mb VmHWM:)" \
    "$(du -sm "$XDG_DATA_HOME" | cut -f1)" <<'PY'
import sys
path, name, start, end, stored, rss, disk = sys.argv[1:8]
start, end = int(start), int(end)
lat, failed = [], 0
for line in open(path):
    parts = line.split()
    if len(parts) != 2 or not (start <= int(parts[0]) <= end):
        continue
    if parts[1] == "fail":
        failed += 1
    else:
        lat.append(int(parts[1]))
lat.sort()
mx = lat[-1] if lat else float("nan")
p99 = lat[min(len(lat) - 1, int(0.99 * (len(lat) - 1)))] if lat else float("nan")
stored_ms = int(stored) - start if stored else "never"
print(f"{name} stored_ms={stored_ms} gui_max_ms={mx} gui_p99_ms={p99} answers={len(lat)} failed={failed} "
      f"peak_rss_mb={rss} disk_mb={disk}")
PY
}

for c in "${copies[@]}"; do
  case "$c" in
    html_*) run_copy "$c" text/html ;;
    cjk_3MB | text_*) run_copy "$c" UTF8_STRING ;;
    png_*) run_copy "$c" image/png ;;
    *) echo "no such copy: $c" >&2; exit 2 ;;
  esac
done
