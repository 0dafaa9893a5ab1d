# Sourced by the bench scripts that end the program with SIGTERM and time it.
# bench_end_program PID: SIGTERM to the program PID (a child of this shell, so that `wait`
# gets its status); prints how long it took to end, in ms ("never" after 30 s, then it is
# killed), and its exit status. Not in a subshell.
bench_end_program() {
  local pid="$1" t0 status=never
  t0=$(date +%s%3N)
  kill -TERM "$pid"
  for _ in $(seq 600); do
    if ! kill -0 "$pid" 2>/dev/null; then
      status=0
      wait "$pid" || status=$?
      break
    fi
    sleep 0.05
  done
  if [ "$status" = never ]; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "never $status"
  else
    echo "$(($(date +%s%3N) - t0)) $status"
  fi
}
