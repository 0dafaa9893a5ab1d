#!/usr/bin/env bash
# A large clear going out to the sync folder, and the quit during it, on the real program in
# the X11 session. The program starts on a seeded store of ITEMS items with a sync folder
# chosen and sync on (automatic backups off: the first, a minute after the start, would copy
# the store beside what is measured), and settles once its first export is out. Another computer (played by
# build/bench/qv_sync_store_tool, writing into a folder of its own whose files are then put
# into the sync folder as a replication puts them) has one copy there. Then `quorvella clear`
# (the confirmation turned off); once the export of the clear's deletions has written its
# first change set, the other computer's next copy arrives in the folder; once the export has
# written another set, the program gets SIGTERM. Then the program starts again on that
# profile and writes the rest, and a third computer with an empty store reads the whole folder.
# Prints
#   items=N first_export_s=F clear_status=X clear_answer_ms=A copy_taken_in_ms=C
#   sigterm_ms=S exit_status=E next_start_export_s=R items_here=H items_at_reader=K
# first_export: from the start until the program settled with every item in the folder;
# clear_answer: from the command to its answer; copy_taken_in: from the other computer's
# set appearing in the folder until its copy is in the program's store, while the clear's
# deletions go out ("never" after 120 s); sigterm: from SIGTERM to the program's exit
# ("never" after 30 s), exit_status its status; next_start_export: the start after it until
# the rest of the export is written and folded into a snapshot (read in its store: the
# history read through, no fold waiting; "never" after 20 min); items_here: the program's
# items then,
# items_at_reader: the items a store that reads the folder from scratch ends with (the
# same number: nothing of the clear lost or undone).
# Usage: bench/sync_clear_quit_bench.sh [ITEMS]
#   default 100000 items; QV_BENCH_SMOKE=1 (scripts/bench-smoke): 2000.
#   QV_PROGRAM runs another build of the program (an earlier one, to compare); QV_KEEP=DIR
#   keeps the program's logs in DIR.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then items="${1:-2000}"; else items="${1:-100000}"; fi
tool="$here/build/bench/qv_sync_store_tool"
. "$here/bench/lib/program.sh"
bench_seeded_session "$here/build/bench/qv_seed_store" startup "$0" "$@"
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
bench_workdir
# QV_KEEP=DIR keeps the program's logs there.
trap '[ -z "${QV_KEEP:-}" ] || { mkdir -p "$QV_KEEP" && cp "$work"/*.log "$QV_KEEP"/ 2>/dev/null; } || true; bench_cleanup' EXIT

now_ms() { date +%s%3N; }
profile="$work/profile"
folder="$work/SyncFolder"
store="$profile/data/$seeded_store_app/Storage.sqlite"
other="$work/other" staging="$work/other-folder" reader="$work/reader"
mkdir -p "$folder" "$other" "$staging" "$reader"
in_profile() {
  XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
    XDG_STATE_HOME="$profile/state" XDG_RUNTIME_DIR="$profile/runtime" "$@"
}
count() { store_count "$store"; }
# The change sets the program has said it wrote, in its log LOG.
sets_written() { grep -c '^\[SyncFolder\] change set [0-9]* written' "$1" || true; }
# Whether the program's export is through, read in its store: the history read to its last
# transaction, no set half made and no fold of the own files waiting.
export_out() {
  [ "$(store_query "$store" "SELECT (SELECT CAST(substr(value, 1, instr(value, ':') - 1) AS INTEGER) FROM store_metadata
      WHERE key = 'history_consumer:sync-export') >= (SELECT MAX(token) FROM history_transaction)
    AND NOT EXISTS (SELECT 1 FROM store_metadata WHERE key IN ('sync.export.rewrite', 'sync.export.pending'))")" = 1 ]
}
# Waits (at most S seconds) until COMMAND succeeds; false when it never did.
wait_for() {
  local s="$1"; shift
  local deadline=$(($(now_ms) + s * 1000))
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
# The other computer's own sets, put into the sync folder as a replication does: each under
# a temporary name first, then renamed into place.
deliver() {
  local from="$staging/quorvella-sync/v1/devices" to="$folder/quorvella-sync/v1/devices" dev f name
  for dev in "$from"/*/; do
    dev="$(basename "$dev")"
    mkdir -p "$to/$dev/changes"
    cp "$from/$dev/device.json" "$to/$dev/.device.json.tmp" && mv "$to/$dev/.device.json.tmp" "$to/$dev/device.json"
    for f in "$from/$dev/changes/"*.json; do
      name="$(basename "$f")"
      [ -e "$to/$dev/changes/$name" ] && continue
      cp "$f" "$to/$dev/changes/.$name.tmp" && mv "$to/$dev/changes/.$name.tmp" "$to/$dev/changes/$name"
    done
  done
}
has_copy() { [ "$(store_query "$store" "SELECT COUNT(*) FROM HistoryItem WHERE persistentId = '$1'")" = 1 ]; }

# The other computer's first copy is in the folder before the program starts.
"$tool" seed "$other" 1 0 >/dev/null
"$tool" export "$other" "$staging" >/dev/null
deliver

bench_profile "$profile" "$seeded"
bench_settings "$profile" '[General]' 'tutorialShownV1=true' 'tutorialShownV2=true' 'suppressClearAlert=true' \
  'isCloudSyncEnabled=true' "syncFolderPath=$folder" 'isAutoBackupEnabled=false'
start=$(now_ms)
bench_start "$profile" "$work/program.log"
wait_for 60 grep -q "services-started" "$work/program.log" || { echo "the program did not start" >&2; tail -20 "$work/program.log" >&2; exit 1; }
bench_wait_settled "the first export of $items items" >/dev/null
first_export_s=$(awk -v s="$start" -v n="$(now_ms)" 'BEGIN { printf "%.1f", (n - s) / 1000 }')
before=$(sets_written "$work/program.log")

# The clear; its deletions go out in change sets after it.
asked=$(now_ms)
clear_status=0
in_profile "$qv_bin" clear >"$work/clear.out" 2>&1 || clear_status=$?
answered=$(now_ms)
[ "$clear_status" = 0 ] || echo "quorvella clear ended with status $clear_status: $(head -c 300 "$work/clear.out")" >&2
# The other computer's next copy arrives once the deletions have begun to go out.
first_set() { [ "$(sets_written "$work/program.log")" -gt "$before" ]; }
copy_ms=never
if wait_for 120 first_set; then
  line=$("$tool" copy "$other" "$staging")
  id=$(echo "$line" | sed -n 's/.*copy_id=\([^ ]*\).*/\1/p')
  delivered=$(now_ms)
  deliver
  if wait_for 120 has_copy "$id"; then copy_ms=$(($(now_ms) - delivered)); fi
else
  echo "the clear's deletions never went out" >&2
fi
# SIGTERM once the export has written another set: while it writes the clear's deletions
# (a small clear, as in a smoke run, may be out by then).
mark=$(sets_written "$work/program.log")
another_set_or_out() { [ "$(sets_written "$work/program.log")" -gt "$mark" ] || export_out; }
wait_for 60 another_set_or_out || echo "no change set written after the copy" >&2
out_before_sigterm=no
export_out && out_before_sigterm=yes
[ "$out_before_sigterm" = no ] || echo "the clear was out before SIGTERM: sigterm_ms does not time a stop during its export" >&2
bench_end_program "$qv_pid" >"$work/ended"
qv_pid=""
read -r term_ms exit_status <"$work/ended"

# The next start writes the rest; the export ends with the fold of the own files.
start=$(now_ms)
bench_start "$profile" "$work/program-again.log"
wait_for 60 grep -q "services-started" "$work/program-again.log" || { echo "the program did not start again" >&2; exit 1; }
rest_s=never
if wait_for 1200 export_out; then
  rest_s=$(awk -v s="$start" -v n="$(now_ms)" 'BEGIN { printf "%.1f", (n - s) / 1000 }')
fi
here_items=$(count)
bench_end_program "$qv_pid" >/dev/null
qv_pid=""
# A computer that reads the folder from scratch ends with what the program kept.
"$tool" seed "$reader" 0 0 >/dev/null
"$tool" import "$reader" "$folder" >/dev/null
reader_items=$(store_count "$reader/Storage.sqlite")
echo "items=$items first_export_s=$first_export_s clear_status=$clear_status clear_answer_ms=$((answered - asked))" \
  "copy_taken_in_ms=$copy_ms sigterm_ms=$term_ms exit_status=$exit_status next_start_export_s=$rest_s" \
  "items_here=$here_items items_at_reader=$reader_items"
