#!/usr/bin/env bash
# The real program's GUI thread while the worst copies arrive through the X11 clipboard:
# 3 MB of CJK text, HTML nested 20,000 elements deep, 10 MB of flat HTML, 10 MB and 60 MB
# of text and a 50 MB PNG (noise, so that it does not compress), each offered with xclip;
# the same PNG from an owner whose first answer is empty (png_late_50MB: the picture
# arrives after its item was made, when the program asks again); 5,000 short lines and
# 10 MB in 200 lines copied with the copy-and-split hot key (text_split_*: one item per
# line); a 60 MB text item pasted from the quick menu (text_paste_60MB: the item is copied
# first, outside the figures; then the quick menu opens and Enter pastes it, stored when the
# clipboard holds the program's write); a 50 MB text item of 1,000 lines split from the
# quick menu's row menu (text_menusplit_50MB: copied first too; stored when its last line is
# an item); 60 MB of text copied while the copy stack collects (text_stack_60MB); and 60 MB of
# text with an ignore list whose rules read all of it (text_ignore_60MB: the program is
# started again over a store given such a list by build/bench/qv_ignore_seed; run last).
# Beside it, build/bench/gui_probe asks the program for its usage every 20 ms over the
# single-instance socket (answered on the GUI thread). For each copy prints
#   <copy> stored_ms=S gui_max_ms=M gui_p99_ms=P answers=N failed=F peak_rss_mb=R disk_mb=D
# (stored: until its content file was written, or for a split copy until its last line is
# an item; the GUI figures cover the copy and the 3 s after it was stored; peak_rss_mb: the
# program's peak resident memory during the copy).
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
[ ${#copies[@]} -gt 0 ] || copies=(cjk_3MB html_nested_20000 html_flat_10MB text_10MB text_60MB png_50MB png_late_50MB text_split_5000_lines text_split_10MB
                                    text_paste_60MB text_menusplit_50MB text_stack_60MB text_ignore_60MB)
# A pause that lets things settle: as given, or half a second in a smoke run.
settle_s() { if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then echo 0.5; else echo "$1"; fi; }
probe="$here/build/bench/gui_probe"
owner="$here/build/tests/qv_hostile_owner"
ignore_seed="$here/build/bench/qv_ignore_seed"
. "$here/bench/program_session.sh"
. "$here/bench/lib/seeded_store.sh"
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
stack = b"a very long text copied while the copy stack collects, which it takes in as well\n"
open(f"{work}/text_stack_60MB", "wb").write(stack * ((1 if small else 60) * 1024 * 1024 // len(stack) + 1))
paste = b"a very long text pasted again from the quick menu, its bytes written back as they are\n"
open(f"{work}/text_paste_60MB", "wb").write(paste * ((1 if small else 60) * 1024 * 1024 // len(paste) + 1))
# 1,000 numbered lines of 50 KB (500 in a smoke run): every line an item of its own.
open(f"{work}/text_menusplit_50MB", "wb").write(b"".join(b"line %d " % i + b"of a long item split from the quick menu " * (10 if small else 1240) + b"\n"
                                                         for i in range(500 if small else 1000)))
other = b"another very long copied text, one no ignore rule drops, after an ignore list was made\n"
open(f"{work}/text_ignore_60MB", "wb").write(other * ((1 if small else 60) * 1024 * 1024 // len(other) + 1))
# 5,000 numbered short lines (200 KB), and 200 numbered lines of 50 KB (so that no two lines
# are one item).
open(f"{work}/text_split_5000_lines", "wb").write(b"".join(b"short line %d of a copied list\n" % i
                                                          for i in range(50 if small else 5000)))
open(f"{work}/text_split_10MB", "wb").write(b"".join(b"line %d " % i + b"of a long text copied to be split " * (15 if small else 1500) + b"\n"
                                                     for i in range(200)))
# RGBA noise stored without compression: 3,620 x 3,620 pixels make 50 MB (362 x 362 in a
# smoke run), a picture every decoder has to read whole.
side = 362 if small else 3620
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
for name in ("png_50MB", "png_late_50MB"): # two pictures: the second is no twin of the first
    rows = b"".join(b"\0" + random.randbytes(side * 4) for _ in range(side))
    open(f"{work}/{name}", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
                                      + chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b""))
PY

now_ms() { date +%s%3N; }
rss_mb() { awk -v f="$1" '$1 == f { printf "%.1f", $2 / 1024 }' "/proc/$program_pid/status"; }

# run_copy NAME TARGET HOW: offers the copy (HOW: xclip, late, split), waits until it is
# stored and prints its figures.
run_copy() {
  local name="$1" target="$2" how="$3" file="$work/$1" size start stored end lines
  size=$(stat -c %s "$file")
  lines=$(grep -c . "$file" || true)
  local before
  before=$(store_count "$store_dir/Storage.sqlite")
  case "$how" in
    paste | menusplit)
      # The item first, outside the figures: what is measured is what is done with it.
      xclip -selection clipboard -t "$target" -i "$file"
      for _ in $(seq 1200); do find "$contents" -type f -size "${size}c" 2>/dev/null | grep -q . && break; sleep 0.1; done
      sleep "$(settle_s 2)"
      before=$(store_count "$store_dir/Storage.sqlite") ;;
  esac
  echo 5 >"/proc/$program_pid/clear_refs" 2>/dev/null || true # restart the peak memory count
  start=$(now_ms)
  case "$how" in
    paste)
      # The quick menu on the newest item, and Enter.
      open_quick_menu
      xdotool key Return ;;
    menusplit)
      # The newest item's row menu (a right click on the first row), its fifth entry.
      open_quick_menu
      eval "$(xdotool search --onlyvisible --name '^Quick Menu$' getwindowgeometry --shell | head -5)"
      xdotool mousemove $((X + WIDTH / 2)) $((Y + first_row_y)) click 3
      sleep 0.5
      xdotool key Down Down Down Down Down Return ;;
    xclip) xclip -selection clipboard -t "$target" -i "$file" ;;
    stack)
      # The copy stack opened with its hot key (once), then the copy it collects.
      if [ -z "$stack_open" ]; then xdotool key super+apostrophe; sleep "$(settle_s 2)"; stack_open=1; fi
      xclip -selection clipboard -t "$target" -i "$file" ;;
    split)
      # The hot key, then the copy it waits for (within its 3 s).
      xdotool key super+shift+c
      xclip -selection clipboard -t "$target" -i "$file" ;;
    late)
      "$owner" late "$file" >"$work/owner.out" &
      owner_pid=$!
      for _ in $(seq 100); do grep -q ready "$work/owner.out" && break; sleep 0.05; done ;;
  esac
  stored=
  for _ in $(seq 1200); do # up to 120 s
    if [ "$how" = split ] || [ "$how" = menusplit ]; then
      if [ "$(store_count "$store_dir/Storage.sqlite")" -ge $((before + lines)) ]; then
        stored=$(now_ms)
        break
      fi
    elif [ "$how" = paste ]; then
      if xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q 'com\.pelmoris\.quorvella\.mac$'; then
        stored=$(now_ms)
        break
      fi
    elif find "$contents" -type f -size "${size}c" 2>/dev/null | grep -q .; then
      stored=$(now_ms)
      break
    fi
    sleep 0.1
  done
  sleep "$(settle_s 3)"
  end=$(now_ms)
  PYTHONPATH="$here/bench/lib" python3 - "$work/probe.out" "$name" "$start" "$end" "${stored:-}" "$(rss_mb VmHWM:)" \
    "$(du -sm "$XDG_DATA_HOME" | cut -f1)" <<'PY'
import sys
import gui_probe_log
path, name, start, end, stored, rss, disk = sys.argv[1:8]
start, end = int(start), int(end)
lat, failed = gui_probe_log.read(path, start, end)
if not lat and not failed:
    sys.exit(f"history_stall_bench: the GUI probe asked nothing during {name} (is build/bench/gui_probe running?)")
lat.sort()
mx = max(lat[-1:] + failed) if lat or failed else float("nan")
p99 = lat[min(len(lat) - 1, int(0.99 * (len(lat) - 1)))] if lat else float("nan")
stored_ms = int(stored) - start if stored else "never"
print(f"{name} stored_ms={stored_ms} gui_max_ms={mx} gui_p99_ms={p99} answers={len(lat)} failed={len(failed)} "
      f"peak_rss_mb={rss} disk_mb={disk}")
PY
}

# Opens the quick menu with its hot key and waits until it shows.
open_quick_menu() {
  xdotool key super+semicolon
  for _ in $(seq 100); do xdotool search --onlyvisible --name '^Quick Menu$' >/dev/null 2>&1 && break; sleep 0.05; done
  sleep 0.5
}
# Where the first row of the quick menu is, from its top.
first_row_y=${QV_BENCH_FIRST_ROW_Y:-21}

# The program stopped, its store given the ignore list, and started again in the same
# profile with a new probe.
with_ignore_list() {
  kill "$probe_pid" 2>/dev/null || true
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  "$ignore_seed" "$store_dir/Storage.sqlite" >/dev/null
  "$program" >>"$work/program.log" 2>&1 &
  program_pid=$!
  probe_ready "$probe" "$work/ready" || true
  sleep "$(settle_s 2)"
  "$probe" 20 >>"$work/probe.out" &
  probe_pid=$!
}

ignoring=
owner_pid=
stack_open=
for c in "${copies[@]}"; do
  case "$c" in
    html_*) run_copy "$c" text/html xclip ;;
    png_late_*) run_copy "$c" image/png late ;;
    png_*) run_copy "$c" image/png xclip ;;
    text_split_*) run_copy "$c" UTF8_STRING split ;;
    text_stack_*) run_copy "$c" UTF8_STRING stack ;;
    text_paste_*) run_copy "$c" UTF8_STRING paste ;;
    text_menusplit_*) run_copy "$c" UTF8_STRING menusplit ;;
    text_ignore_*)
      [ -n "$ignoring" ] || with_ignore_list
      ignoring=1
      run_copy "$c" UTF8_STRING xclip ;;
    cjk_3MB | text_*) run_copy "$c" UTF8_STRING xclip ;;
    *) echo "no such copy: $c" >&2; exit 2 ;;
  esac
done
# The late owner left when the next copy took the clipboard; not when it was the last.
[ -z "$owner_pid" ] || kill "$owner_pid" 2>/dev/null || true
