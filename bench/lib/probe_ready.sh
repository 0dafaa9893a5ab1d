# shellcheck shell=bash
# Sourced by the bench scripts that wait for a started program with the GUI probe.
#
#   probe_ready PROBE FILE    0 once PROBE got an answer (asked every 0.2 s, up to 20 s),
#                             1 if none came; FILE keeps the probe's last output

probe_ready() {
  local probe="$1" out="$2" p
  for _ in $(seq 100); do
    "$probe" 0 >"$out" 2>/dev/null & p=$!
    sleep 0.2; kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true
    if grep -qv fail "$out" 2>/dev/null; then return 0; fi
  done
  return 1
}
