#!/usr/bin/env bash
# Sync through a sync folder, measured on the real program. Another computer (played by
# build/bench/qv_sync_store_tool) holds 10,000 items, 1,000 of them images; it exports them
# into a sync folder, and the real program, running with an empty store, that folder chosen
# and sync on, imports them. Beside it, build/bench/gui_probe asks the program for its usage
# every 20 ms over the single-instance socket (answered on the GUI thread). Then the other
# computer makes one more copy. Prints
#   export_import_s=E one_copy_ms=C gui_stall_ms_max=G
# E: the other computer's export plus the program's import (the program runs already and
#    imports the change sets as they arrive; until every item and every image's bytes are in
#    its store);
# C: from the moment the change set of the one copy appeared in the folder until the copy
#    is in the program's store;
# G: the longest wait for the GUI thread from the start of the export to the end of the import.
# Targets: E < 20, C < 3000, G <= 50.
# Usage: bench/sync_bench.sh [PROGRAM] [ITEMS] [IMAGES]     (defaults: 10000 items, 1000
#   images; with QV_BENCH_SMOKE=1, as scripts/bench-smoke runs it: 100 items, 10 images)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/bench/lib/seeded_store.sh"
. "$here/bench/lib/probe_ready.sh"
if [ -z "${QV_IN_SESSION:-}" ]; then
  exec "$here/scripts/x11-session" "$0" "$@"
fi
program="${1:-$here/build/bin/quorvella}"
if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then items="${2:-100}" images="${3:-10}"; else items="${2:-10000}" images="${3:-1000}"; fi
tool="$here/build/bench/qv_sync_store_tool"
probe="$here/build/bench/gui_probe"
# A pause that lets things settle: as given, or half a second in a smoke run.
settle_s() { if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then echo 0.5; else echo "$1"; fi; }
for f in "$program" "$tool" "$probe"; do
  [ -x "$f" ] || { echo "build first: $f is missing" >&2; exit 1; }
done

work="$(mktemp -d "$XDG_RUNTIME_DIR/sync-bench.XXXXXX")"
folder="$work/SyncFolder"
other="$work/other"
mkdir -p "$folder" "$other"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/com.pelmoris.quorvella.mac" "$XDG_CACHE_HOME"
printf '[General]\ntutorialShownV1=true\ntutorialShownV2=true\nisCloudSyncEnabled=true\nsyncFolderPath=%s\n' "$folder" \
  >"$XDG_CONFIG_HOME/com.pelmoris.quorvella.mac/settings.ini"
store="$XDG_DATA_HOME/com.pelmoris.quorvella.mac/Storage.sqlite"
contents="$XDG_DATA_HOME/com.pelmoris.quorvella.mac/PrivateData/HistoryItemContents"

program_pid=
probe_pid=
cleanup() {
  [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null || true
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  # QV_KEEP=DIR keeps the program's output and the probe's timings there.
  [ -n "${QV_KEEP:-}" ] && mkdir -p "$QV_KEEP" && cp "$work"/*.log "$work"/probe.out "$QV_KEEP"/ 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$tool" seed "$other" "$items" "$images" >/dev/null
now_ms() { date +%s%3N; }
count() { store_query "$store" "$1"; }

# The program starts with the folder chosen and sync on, and settles.
"$program" >"$work/program.log" 2>&1 &
program_pid=$!
probe_ready "$probe" "$work/ready" || true
sleep "$(settle_s 3)"
"$probe" 20 >"$work/probe.out" 2>/dev/null &
probe_pid=$!
# The other computer exports; the program imports as the change sets arrive.
start=$(now_ms)
export_s=$("$tool" export "$other" "$folder" | sed -n 's/^export_s=\([0-9.]*\).*/\1/p')
exported=$(now_ms)
done_ms=
for _ in $(seq 1200); do # up to 120 s
  n=$(count "SELECT COUNT(*) FROM HistoryItem")
  if [ "$n" -ge "$items" ] && [ "$(find "$contents" -name '*.public.png' 2>/dev/null | wc -l)" -ge "$images" ]; then
    done_ms=$(now_ms)
    break
  fi
  sleep 0.1
done
[ -n "$done_ms" ] || { echo "the import did not finish" >&2; tail -30 "$work/program.log" >&2; exit 1; }
sleep 1
kill "$probe_pid" 2>/dev/null || true
wait "$probe_pid" 2>/dev/null || true
probe_pid=
echo "$start $done_ms" >"$work/window.log"
stall=$(python3 - "$work/probe.out" "$start" "$done_ms" <<'PY'
import sys
path, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
asked = [p for p in (l.split() for l in open(path)) if len(p) >= 2 and start <= int(p[0]) <= end]
if not asked:
    sys.exit(f"sync_bench: the GUI probe asked nothing from {start} to {end} ms (is build/bench/gui_probe running?)")
lat = [int(p[1]) for p in asked if len(p) == 2 and p[1] != "fail"]
print(max(lat) if lat else "nan")
PY
)
# The export, then the import for as long as it ran past the export.
export_import_s=$(python3 -c "print(f'{$export_s + max(0, $done_ms - $exported) / 1000:.2f}')")

line=$("$tool" copy "$other" "$folder")
id=$(echo "$line" | sed -n 's/.*copy_id=\([^ ]*\).*/\1/p')
written=$(echo "$line" | sed -n 's/.*written_ms=\([0-9]*\).*/\1/p')
arrived=
for _ in $(seq 600); do # up to 60 s
  if [ "$(count "SELECT COUNT(*) FROM HistoryItem WHERE persistentId = '$id'")" = 1 ]; then
    arrived=$(now_ms)
    break
  fi
  sleep 0.02
done
one_copy_ms=$([ -n "$arrived" ] && echo $((arrived - written)) || echo never)
echo "export_import_s=$export_import_s one_copy_ms=$one_copy_ms gui_stall_ms_max=$stall"
