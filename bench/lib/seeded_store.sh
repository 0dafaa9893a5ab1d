# Sourced by the bench scripts. seeded_store TOOL FILE ITEMS makes FILE a store of ITEMS
# items seeded by TOOL, once: the seeding writes a temporary file, folds its write-ahead
# log into it and checks the count before the file takes its name, so a seeding that was
# stopped half way (or a log left beside the file) never passes as a seeded store.
seeded_store() {
  local tool="$1" file="$2" items="$3"
  if [ -s "$file" ] && [ ! -e "$file-wal" ] && [ "$(store_count "$file")" = "$items" ]; then
    return 0
  fi
  echo "seeding $items items (once; kept as $file)..." >&2
  rm -f "$file" "$file-wal" "$file-shm" "$file.part" "$file.part-wal" "$file.part-shm"
  "$tool" "$file.part" "$items" >/dev/null
  python3 - "$file.part" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.execute("PRAGMA journal_mode=DELETE")
db.close()
PY
  local n
  n="$(store_count "$file.part")"
  [ "$n" = "$items" ] || { echo "seeding made $n items, not $items" >&2; return 1; }
  mv "$file.part" "$file"
}

store_count() {
  python3 - "$1" <<'PY'
import sqlite3, sys
try:
    print(sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True).execute("SELECT COUNT(*) FROM HistoryItem").fetchone()[0])
except Exception:
    print(-1)
PY
}
