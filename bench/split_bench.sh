#!/usr/bin/env bash
# Copy and split of a long text in the real program, as a user does it (the copy-and-split
# hot key, then xclip), in the X11 session. Prints
#   lines=N taken_in_ms=T lines_per_s=R copy_during_ms=D idle_rss_mb=I peak_rss_mb=P
#   idle_private_mb=J peak_private_mb=Q cpu_ms=C
#   sigterm_first_line_shown=Y sigterm_ms=S exit_status=E kept_after_restart=K
# taken_in: from the copy to its last line in the store (counted beside the program; then
# `quorvella get` must answer it as the last line, below the others); copy_during: a short
# copy made once the first line shows (1 s after the split's copy at the earliest, 5 s at the
# latest), from that copy to `quorvella get 1` answering it; idle_rss: the program's resident
# memory just before the split (most of it the libraries' pages it shares); peak_rss: its peak
# resident memory from the split's copy to its last line; idle_private, peak_private: the same
# for its private resident memory (sampled every tenth of a second); cpu: the program's user
# and system CPU time over the same span, all its threads (a shared machine's load stretches
# taken_in, not this); then a second split of as many other lines, and
# SIGTERM half a second after its first line shows: the time the program takes to end, its
# exit status, and whether the lines it showed are there after a restart. Then the cleaning
# after the splits with a history size of 50 (its own lines, at the end of this script).
# Usage: bench/split_bench.sh [LINES [PROGRAM]]
#   defaults: 100000 lines, build/bin/quorvella; QV_BENCH_SMOKE=1 (scripts/bench-smoke): 2000 lines.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${QV_IN_SESSION:-}" ]; then
  exec "$here/scripts/x11-session" "$0" "$@"
fi

if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then lines="${1:-2000}"; else lines="${1:-100000}"; fi
program="${2:-$here/build/bin/quorvella}"
probe="$here/build/bench/gui_probe"
. "$here/bench/program_session.sh"
. "$here/bench/lib/end_program.sh"
start_program split-bench

now_ms() { date +%s%3N; }
item() { "$program" get "$1" 2>/dev/null || true; }
# wait_item N TEXT SECONDS: waits until item N is TEXT; prints the time it was, or "never".
wait_item() {
  local deadline=$(($(now_ms) + $3 * 1000))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    if [ "$(item "$1")" = "$2" ]; then now_ms; return; fi
    sleep 0.1
  done
  echo never
}
# The program's private resident memory (RssAnon, without the libraries' shared pages), its
# largest sample kept in $work/anon_peak.
sample_anon() {
  local kb peak
  kb=$(awk '$1 == "RssAnon:" { print $2 }' "/proc/$program_pid/status" 2>/dev/null || echo 0)
  peak=$(cat "$work/anon_peak" 2>/dev/null || echo 0)
  [ "${kb:-0}" -gt "$peak" ] && echo "$kb" >"$work/anon_peak"
  return 0
}
# wait_count N SECONDS: waits until the store holds N items (read beside the program, which
# a query for the N-th item would keep busy); prints the time it did, or "never".
wait_count() {
  local deadline=$(($(now_ms) + $2 * 1000))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    sample_anon
    if [ "$(sqlite3 "file:$store_dir/Storage.sqlite?mode=ro" 'SELECT COUNT(*) FROM HistoryItem' 2>/dev/null || echo 0)" -ge "$1" ]; then
      now_ms
      return
    fi
    sleep 0.1
  done
  echo never
}
# The program's user + system CPU time so far, all threads, in milliseconds.
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%d", ($12 + $13) * 1000 / hz }' "/proc/$program_pid/stat"; }
since() { if [ "$2" = never ]; then echo never; else echo $(($2 - $1)); fi; }
# The hot key, then the copy it waits for (within its 3 s).
split_copy() {
  local before
  before=$(grep -c "\[HotKey\] copyAndSplit up" "$work/program.log" || true)
  xdotool key super+shift+c
  for _ in $(seq 50); do
    [ "$(grep -c "\[HotKey\] copyAndSplit up" "$work/program.log" || true)" -gt "$before" ] && break
    sleep 0.05
  done
  xclip -selection clipboard -i "$1"
}

seq -f 'line %07g of the split' 1 "$lines" >"$work/lines.txt"
seq -f 'again %07g of the split' 1 "$lines" >"$work/again.txt"
first="$(head -n 1 "$work/lines.txt")"
last="$(tail -n 1 "$work/lines.txt")"
during='made during the split'

idle=$(awk '$1 == "VmRSS:" { printf "%.1f", $2 / 1024 }' "/proc/$program_pid/status")
idle_anon=$(awk '$1 == "RssAnon:" { printf "%.1f", $2 / 1024 }' "/proc/$program_pid/status")
echo 0 >"$work/anon_peak"
echo 5 >"/proc/$program_pid/clear_refs" 2>/dev/null || true # the peak counts from here
cpu_before=$(cpu_ms)
start=$(now_ms)
split_copy "$work/lines.txt"
shown=$(wait_item 1 "$first" 5)
[ "$shown" = never ] || sleep "$(awk -v s="$start" -v n="$(now_ms)" 'BEGIN { d = (s + 1000 - n) / 1000; print (d > 0 ? d : 0) }')"
during_start=$(now_ms)
printf '%s' "$during" | xclip -selection clipboard -i
during_end=$(wait_item 1 "$during" 900)
end=$(wait_count $((lines + 1)) 3600)
cpu_after=$(cpu_ms)
peak=$(awk '$1 == "VmHWM:" { printf "%.1f", $2 / 1024 }' "/proc/$program_pid/status")
# Every line is there, in the order of the text, below the copy made meanwhile.
[ "$end" = never ] || [ "$(item $((lines + 1)))" = "$last" ] || { echo "item $((lines + 1)) is not the last line" >&2; exit 1; }
taken=$(since "$start" "$end")
rate=never
[ "$taken" = never ] || rate=$(awk -v n="$lines" -v t="$taken" 'BEGIN { printf "%.0f", n * 1000 / (t > 0 ? t : 1) }')
echo "lines=$lines taken_in_ms=$taken lines_per_s=$rate copy_during_ms=$(since "$during_start" "$during_end") idle_rss_mb=$idle peak_rss_mb=$peak"
echo "idle_private_mb=$idle_anon peak_private_mb=$(awk '{ printf "%.1f", $1 / 1024 }' "$work/anon_peak") cpu_ms=$((cpu_after - cpu_before))"

# end_program: the program started last, ended as bench_end_program does.
end_program() {
  bench_end_program "$program_pid"
}

# SIGTERM in the middle of a second split.
split_copy "$work/again.txt"
again_shown=$(wait_item 1 "$(head -n 1 "$work/again.txt")" 10)
sleep 0.5
end_program >"$work/ended" # not in a subshell: `wait` needs the program as its child
read -r term_ms status <"$work/ended"
"$program" >>"$work/program.log" 2>&1 &
program_pid=$!
probe_ready "$probe" "$work/ready" || { echo "the program did not start again" >&2; exit 1; }
kept=no
[ "$again_shown" != never ] && [ "$(item 1)" = "$(head -n 1 "$work/again.txt")" ] && kept=yes
echo "sigterm_first_line_shown=$([ "$again_shown" = never ] && echo no || echo yes) sigterm_ms=$term_ms exit_status=$status kept_after_restart=$kept"

# Cleaning after the split. The program is started again on the store the two splits left
# (about LINES items) with a history size of 50, and the first copy's cleaning removes all
# but 50 of them. Meanwhile `quorvella get 1` is asked every 0.2 s and twelve short copies
# are made 0.3 s apart. Prints
#   clean_items=N clean_ms=T clean_longest_get_ms=G clean_failed_gets=F clean_idle_rss_mb=I
#   clean_peak_rss_mb=P clean_peak_private_mb=Q copies_kept=K/12
#   clean_sigterm_ms=S clean_exit_status=E clean_items_after_sigterm=A copies_kept_at_sigterm=C/12
# clean: from the copy to the store holding 50 items, the copies made meanwhile and the
# items kept whatever their age (in a list, named), read beside the program; longest_get: the longest round trip of `quorvella get 1` over that
# span (how long the program did not answer); failed_gets: those that got no answer;
# copies_kept: the copies made meanwhile that are in the store at the end; then, on the same
# store again, twelve copies 0.3 s apart after the cleaning's copy and SIGTERM half a second
# after the last: the time the program takes to end, its exit status, the items it left and
# how many of those copies.
settings="$XDG_CONFIG_HOME/com.pelmoris.quorvella.mac/settings.ini"
count_items() { sqlite3 "file:$store_dir/Storage.sqlite?mode=ro" 'SELECT COUNT(*) FROM HistoryItem' 2>/dev/null || echo -1; }
restart_program() {
  "$program" >>"$work/program.log" 2>&1 &
  program_pid=$!
  probe_ready "$probe" "$work/ready" || { echo "the program did not start again" >&2; exit 1; }
  if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then sleep 0.5; else sleep 2; fi
}

end_program >/dev/null
cp -a "$store_dir" "$work/store-after-split"
mkdir -p "$(dirname "$settings")"
[ -f "$settings" ] && grep -q '^\[General\]$' "$settings" || printf '[General]\n' >>"$settings"
sed -i '/^historySize=/d; /^\[General\]$/a historySize=50' "$settings"
clean_items=$(count_items)
# Items the cleaning keeps whatever their age (in a list, or named: the welcome items).
protected=$(sqlite3 "file:$store_dir/Storage.sqlite?mode=ro" "SELECT COUNT(*) FROM HistoryItem i WHERE
  COALESCE(i.alias, '') <> '' OR EXISTS (SELECT 1 FROM GroupItem_items m JOIN GroupItem g ON g.id = m.group_id
  WHERE m.item_id = i.id AND g.softDeleted IS NOT 1 AND g.isSmartList IS NOT 1)")
meanwhile=12

restart_program
clean_idle=$(awk '$1 == "VmRSS:" { printf "%.1f", $2 / 1024 }' "/proc/$program_pid/status")
echo 0 >"$work/anon_peak"
echo 5 >"/proc/$program_pid/clear_refs" 2>/dev/null || true
clean_start=$(now_ms)
printf 'the copy whose cleaning is measured' | xclip -selection clipboard -i
(for i in $(seq -w 1 $meanwhile); do
  sleep 0.3
  printf 'copy %s made during the cleaning' "$i" | xclip -selection clipboard -i
done) &
copier=$!
longest=0
failed=0
clean_end=never
deadline=$(($(now_ms) + 600000))
while [ "$(now_ms)" -lt "$deadline" ]; do
  sample_anon
  t0=$(now_ms)
  "$program" get 1 >/dev/null 2>&1 || failed=$((failed + 1))
  rt=$(($(now_ms) - t0))
  [ "$rt" -gt "$longest" ] && longest=$rt
  if ! kill -0 "$copier" 2>/dev/null && [ "$(count_items)" -le $((50 + protected + meanwhile)) ]; then
    clean_end=$(now_ms)
    break
  fi
  sleep 0.2
done
wait "$copier" 2>/dev/null || true
sleep 1 # the last copy taken in
clean_peak=$(awk '$1 == "VmHWM:" { printf "%.1f", $2 / 1024 }' "/proc/$program_pid/status")
kept=$(sqlite3 "file:$store_dir/Storage.sqlite?mode=ro" \
  "SELECT COUNT(*) FROM HistoryItem WHERE title LIKE 'copy % made during the cleaning'" 2>/dev/null || echo 0)
echo "clean_items=$clean_items clean_ms=$(since "$clean_start" "$clean_end") clean_longest_get_ms=$longest clean_failed_gets=$failed" \
  "clean_idle_rss_mb=$clean_idle clean_peak_rss_mb=$clean_peak clean_peak_private_mb=$(awk '{ printf "%.1f", $1 / 1024 }' "$work/anon_peak")" \
  "copies_kept=$kept/$meanwhile"

# SIGTERM during the cleaning.
end_program >/dev/null
rm -rf "$store_dir"
cp -a "$work/store-after-split" "$store_dir"
restart_program
printf 'the copy whose cleaning is cut short' | xclip -selection clipboard -i
for i in $(seq -w 1 $meanwhile); do
  sleep 0.3
  printf 'copy %s made before SIGTERM' "$i" | xclip -selection clipboard -i
done
sleep 0.5
end_program >"$work/ended" # not in a subshell: `wait` needs the program as its child
read -r clean_term_ms clean_status <"$work/ended"
kept=$(sqlite3 "file:$store_dir/Storage.sqlite?mode=ro" \
  "SELECT COUNT(*) FROM HistoryItem WHERE title LIKE 'copy % made before SIGTERM'" 2>/dev/null || echo 0)
echo "clean_sigterm_ms=$clean_term_ms clean_exit_status=$clean_status clean_items_after_sigterm=$(count_items)" \
  "copies_kept_at_sigterm=$kept/$meanwhile"
restart_program
