# Sourced by the bench scripts. seeded_store TOOL DIR ITEMS makes DIR a data folder (what
# $XDG_DATA_HOME holds: the store and its content files) of ITEMS items seeded by TOOL,
# once, and beside it DIR/settings.ini, the settings the tool wrote with the store (as the
# program does: the "migrations" record among them, so that no start takes the seeded items
# for an older version's and upgrades them all). The seeding writes a temporary folder,
# folds the store's write-ahead log into it and checks the count before the folder takes its
# name, so a seeding that was stopped half way (or a log left beside the store) never passes
# as a seeded store. The tool runs in a profile of its own: nothing it writes lands in the
# user's folders. The store writes
# every item's content file durably (synced, then renamed); on a disk that costs a few
# milliseconds an item, so the seeding writes in memory (/dev/shm, when it has room for
# ~5 KB an item) and the finished folder moves to DIR: a million items seed in minutes,
# not most of an hour.
seeded_store_app="com.pelmoris.quorvella.mac"

seeded_store() {
  local tool="$1" dir="$2" items="$3"
  local file="$dir/$seeded_store_app/Storage.sqlite"
  if [ -s "$file" ] && [ ! -e "$file-wal" ] && [ -s "$dir/settings.ini" ] && [ "$(store_count "$file")" = "$items" ]; then
    return 0
  fi
  echo "seeding $items items (once; kept in $dir)..." >&2
  local part="$dir.part" home scratch=""
  rm -rf "$dir" "$part"
  if [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR==2 {print $4}')" -gt $((items * 5 + 65536)) ]; then
    scratch="$(mktemp -d /dev/shm/qv-seed.XXXXXX)"
    part="$scratch/part"
  fi
  home="$(mktemp -d)"
  mkdir -p "$part/$seeded_store_app" "$home"/{config,cache,state,runtime}
  chmod 700 "$home/runtime"
  XDG_DATA_HOME="$part" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" \
    "$tool" "$part/$seeded_store_app/Storage.sqlite" "$items" >/dev/null
  cp "$home/config/$seeded_store_app/settings.ini" "$part/settings.ini" 2>/dev/null || true
  rm -rf "$home"
  if [ ! -s "$part/settings.ini" ]; then
    echo "seeding wrote no settings beside the store" >&2
    [ -z "$scratch" ] || rm -rf "$scratch"
    return 1
  fi
  python3 - "$part/$seeded_store_app/Storage.sqlite" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.execute("PRAGMA journal_mode=DELETE")
db.close()
PY
  local n
  n="$(store_count "$part/$seeded_store_app/Storage.sqlite")"
  if [ "$n" != "$items" ]; then
    echo "seeding made $n items, not $items" >&2
    [ -z "$scratch" ] || rm -rf "$scratch"
    return 1
  fi
  if [ -n "$scratch" ]; then
    # Across file systems: copied whole beside DIR first, so that DIR is whole or absent.
    cp -a "$part" "$dir.part"
    rm -rf "$scratch"
  fi
  mv "$dir.part" "$dir"
}

# seeded_store_copy DIR PROFILE: the seeded data folder DIR copied into a profile (a
# folder whose data/ and config/ are its $XDG_DATA_HOME and $XDG_CONFIG_HOME), the
# settings written with it into the profile's settings file (settings a bench adds after
# them go below: bench_settings in bench/lib/program.sh). The content files are hard
# links: the program never writes one in place (a write makes a new file and renames it
# over the old name, a removal unlinks the name), so the seeded folder stays as it was,
# and a profile of a million items is made in seconds.
seeded_store_copy() {
  local from="$1/$seeded_store_app" to="$2/data/$seeded_store_app" contents="PrivateData/HistoryItemContents"
  mkdir -p "$to" "$2/config/$seeded_store_app"
  cp "$1/settings.ini" "$2/config/$seeded_store_app/settings.ini"
  cp -al "$from/." "$to/"
  # Everything else (the store and its files) a copy of its own.
  (cd "$from" && find . -path "./$contents" -prune -o -type f -print0) |
    while IFS= read -r -d '' f; do cp -a --remove-destination "$from/$f" "$to/$f"; done
}

# store_query STORE SQL prints the first column of SQL's first row, read-only (a store the
# program is writing stays readable), or -1 when the store cannot answer yet.
store_query() {
  python3 - "$1" "$2" <<'PY'
import sqlite3, sys
try:
    db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True, timeout=5)
    print(db.execute(sys.argv[2]).fetchone()[0])
except Exception:
    print(-1)
PY
}

store_count() { store_query "$1" "SELECT COUNT(*) FROM HistoryItem"; }
