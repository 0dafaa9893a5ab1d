# Sourced by the bench scripts that drive the real program in the X11 session. Expects
# `program` (the program to start) and `probe` (build/bench/gui_probe) to be set.
# start_program NAME: a private profile in a new folder $work under the session's runtime
# folder (XDG_* exported, $store_dir the program's data folder), the program started there
# as $program_pid, back once it answers the probe; it is stopped on exit, with the probe
# ($probe_pid) when one was started.

. "$here/bench/lib/probe_ready.sh"

start_program() {
  local f
  for f in "$program" "$probe"; do
    [ -x "$f" ] || { echo "build first: $f is missing" >&2; exit 1; }
  done
  work="$(mktemp -d "$XDG_RUNTIME_DIR/$1.XXXXXX")"
  export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  store_dir="$XDG_DATA_HOME/com.pelmoris.quorvella.mac"
  # A returning user's profile: the tutorial, which would come up in front at every start
  # of a new profile, has been seen.
  mkdir -p "$XDG_CONFIG_HOME/com.pelmoris.quorvella.mac"
  printf '[General]\ntutorialShownV1=true\ntutorialShownV2=true\n' >"$XDG_CONFIG_HOME/com.pelmoris.quorvella.mac/settings.ini"
  "$program" >"$work/program.log" 2>&1 &
  program_pid=$!
  probe_pid=
  trap stop_program EXIT
  probe_ready "$probe" "$work/ready" || { echo "the program did not answer" >&2; cat "$work/program.log" >&2; exit 1; }
  # Let start-up settle (half a second in a smoke run).
  if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then sleep 0.5; else sleep 2; fi
}

stop_program() {
  [ -n "${probe_pid:-}" ] && kill "$probe_pid" 2>/dev/null || true
  kill "$program_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
