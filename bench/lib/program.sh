# shellcheck shell=bash
# Sourced by the bench scripts that run the program in a private profile, with `here`
# set to the checkout.
#
#   . "$here/bench/lib/program.sh"
#   bench_seeded_session TOOL NAME "$0" "$@"   # in the X11 session, $seeded holds $items items
#   bench_workdir                     # $work, removed (and the program stopped) on exit
#   bench_profile "$work/profile" "$seeded"
#   bench_start "$work/profile" "$work/run.log"    # the program runs as $qv_pid
# QV_PROGRAM runs another build of the program (an earlier one, to compare).
qv_bin="${QV_PROGRAM:-$here/build/bin/quorvella}"
. "$here/bench/lib/seeded_store.sh"
. "$here/bench/lib/end_program.sh"

# Outside a private X11 session, checks that the program and TOOL are built and runs
# COMMAND... again inside one (scripts/x11-session); inside, returns.
bench_session() {
  local tool="$1"; shift
  if [ -z "${QV_IN_SESSION:-}" ]; then
    [ -x "$qv_bin" ] && [ -x "$tool" ] || { echo "build first: ./scripts/build" >&2; exit 1; }
    exec "$here/scripts/x11-session" "$@"
  fi
}

# bench_seeded_session TOOL NAME COMMAND...: bench_session TOOL COMMAND..., then $seeded
# is the data folder build/bench/NAME-store-$items, seeded by TOOL once
# (bench/lib/seeded_store.sh).
bench_seeded_session() {
  local tool="$1" name="$2"; shift 2
  bench_session "$tool" "$@"
  seeded="$here/build/bench/$name-store-$items"
  seeded_store "$tool" "$seeded" "$items"
}

# A temporary folder in $work; on exit the program started last ($qv_pid) is stopped
# and the folder removed.
bench_workdir() {
  work="$(mktemp -d)"
  qv_pid=""
  trap bench_cleanup EXIT
}
bench_cleanup() {
  if [ -n "$qv_pid" ]; then kill "$qv_pid" 2>/dev/null || true; wait "$qv_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}

# bench_profile DIR STORE: a fresh private profile in DIR holding a copy of the seeded data
# folder STORE with the settings written with it (empty: no history yet, no settings).
bench_profile() {
  local profile="$1" store="$2"
  rm -rf "$profile"
  mkdir -p "$profile"/{config,data/com.pelmoris.quorvella.mac,cache,state,runtime}
  chmod 700 "$profile/runtime"
  if [ -n "$store" ]; then seeded_store_copy "$store" "$profile"; fi
}

# bench_settings DIR LINE...: the LINEs go into the profile's settings file, after the
# settings the seeded store brought (a second "[General]" adds to the first).
bench_settings() {
  local profile="$1"; shift
  mkdir -p "$profile/config/com.pelmoris.quorvella.mac"
  printf '%s\n' "$@" >> "$profile/config/com.pelmoris.quorvella.mac/settings.ini"
}

# bench_start DIR LOG: starts the program in the profile DIR, its output in LOG, as $qv_pid.
bench_start() {
  local profile="$1" log="$2"
  XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
    XDG_STATE_HOME="$profile/state" XDG_RUNTIME_DIR="$profile/runtime" "$qv_bin" >"$log" 2>&1 &
  qv_pid=$!
}

# The CPU time (user and system, in clock ticks) of process PID.
proc_cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# bench_wait_settled WHAT: waits until the program started last ($qv_pid) has been idle
# (two clock ticks of CPU or less per half second) for two seconds, an hour at most (then
# fails, naming WHAT); prints the seconds it took.
bench_wait_settled() {
  local what="$1" idle=0 started=$SECONDS last now
  last=$(proc_cpu_ticks "$qv_pid")
  while [ $idle -lt 4 ]; do
    sleep 0.5
    now=$(proc_cpu_ticks "$qv_pid")
    if [ $((now - last)) -le 2 ]; then idle=$((idle + 1)); else idle=0; fi
    last=$now
    [ $((SECONDS - started)) -lt 3600 ] || { echo "$what never settled" >&2; exit 1; }
  done
  echo $((SECONDS - started))
}

# The median of whole numbers, one a line.
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

