#!/usr/bin/env bash
# How soon the program is ready with a long history, and how quick a command is, timed from
# outside as a user meets them, inside a private X11 session:
#   startup_ms         from starting `quorvella` to the first `quorvella get 1` answered
#                      (asked as soon as the instance's socket exists; the command waits
#                      while the instance tells it the answer comes)
#   tray_ms            from the start to the tray icon docked in the tray host
#                      (build/bench/qv_tray_watch, which listens to the root window)
#   cli_rtt_ms_median  with the program started and settled, `quorvella get 1` from start
#                      to exit, the median of 30; `select 1` and a settings link beside it
# Each run starts the program in a fresh copy of the seeded profile (warmed by one start,
# as a user's every start after the first). With more than one COMMAND the runs alternate
# between them, so that a busy machine weighs on each alike; each gets its own figures.
# Prints one line per run, the medians per command, and last, per command:
#   <command> startup_ms=S tray_ms=T cli_rtt_ms_median=C
#
# Usage: bench/ready_bench.sh [ITEMS] [RUNS] [COMMAND...]
#        (defaults: 100000 items, 7 runs, build/bin/quorvella; with QV_BENCH_SMOKE=1, as
#        scripts/bench-smoke runs it: 200 items, 1 run)
# Targets (100,000 items, quiet machine): startup_ms < 250, tray_ms < 150, cli_rtt_ms_median < 30.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then items="${1:-200}" runs="${2:-1}"; else items="${1:-100000}" runs="${2:-7}"; fi
. "$here/bench/lib/program.sh"
watch="$here/build/bench/qv_tray_watch"
commands=("${@:3}")
[ ${#commands[@]} -gt 0 ] || commands=("$qv_bin")
for c in "${commands[@]}"; do
  [ -x "$c" ] || { echo "no program at $c (build first: ./scripts/build)" >&2; exit 1; }
done
[ -x "$watch" ] || { echo "build first: ./scripts/build (build/bench/qv_tray_watch)" >&2; exit 1; }
# The same seeded store as bench/startup_bench.sh.
bench_seeded_session "$here/build/bench/qv_seed_store" startup "$0" "$@"
bench_workdir

# A fresh profile per command, warmed by one start that catches up with the store's change
# history (the seeding tool's saves) once.
profiles=()
for i in "${!commands[@]}"; do
  p="$work/profile$i"
  bench_profile "$p" "$seeded"
  qv_bin="${commands[$i]}" bench_start "$p" "$work/warm$i.log"
  for _ in $(seq 600); do grep -q "services-started" "$work/warm$i.log" && break; sleep 0.1; done
  sleep 3
  kill -TERM "$qv_pid"; wait "$qv_pid" 2>/dev/null || true; qv_pid=""
  sleep 2
  profiles+=("$p")
done

python3 - "$work" "$watch" "$runs" "${#commands[@]}" "${commands[@]}" "${profiles[@]}" <<'PY'
import os, statistics, subprocess, sys, time

work, watch, runs, n = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
commands, profiles = sys.argv[5:5 + n], sys.argv[5 + n:5 + 2 * n]
uid = os.getuid()

def now_ms():
    return time.monotonic() * 1000.0

def env_for(profile):
    e = dict(os.environ)
    for k, d in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                 ("XDG_STATE_HOME", "state"), ("XDG_RUNTIME_DIR", "runtime")):
        e[k] = os.path.join(profile, d)
    return e

def command(cmd, env, *args):
    start = now_ms()
    r = subprocess.run([cmd, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return r, now_ms() - start

def one_run(cmd, profile):
    env = env_for(profile)
    socket = os.path.join(profile, "runtime", f"com.pelmoris.quorvella.mac.{uid}.instance")
    watcher = subprocess.Popen([watch, "quorvella", "20000"], stdout=subprocess.PIPE, text=True)
    if watcher.stdout.readline().strip() != "ready":
        raise SystemExit(f"ready_bench: {watch} did not start (exit {watcher.wait()}): nothing to measure the tray by")
    log = open(os.path.join(work, "run.log"), "w")
    start = now_ms()
    program = subprocess.Popen([cmd], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        while not os.path.exists(socket):
            if program.poll() is not None or now_ms() - start > 20000:
                raise SystemExit(f"{cmd}: no instance socket (exit {program.poll()}); see {work}/run.log")
            time.sleep(0.001)
        while True:
            r, _ = command(cmd, env, "get", "1")
            if r.returncode == 0 and r.stdout:
                answered = now_ms()
                break
            if now_ms() - start > 20000:
                raise SystemExit(f"{cmd}: get 1 never answered: {r.stderr.decode(errors='replace')}")
            time.sleep(0.005)
        docked = watcher.stdout.readline().strip()
        watcher.wait()
        tray = float(docked) - start if docked else float("nan")
        time.sleep(3)  # settled: the permission check, the preload and the deferred parts have run
        gets = [command(cmd, env, "get", "1")[1] for _ in range(30)]
        selects = [command(cmd, env, "select", "1")[1] for _ in range(10)]
        links = [command(cmd, env, "qv://settings/general")[1] for _ in range(10)]
        rss = next(int(l.split()[1]) for l in open(f"/proc/{program.pid}/status") if l.startswith("VmRSS:"))
    finally:
        program.terminate()
        program.wait()
        if watcher.poll() is None:
            watcher.kill()
    time.sleep(2)  # let the tray host finish removing the icon before the next start
    return {"startup": answered - start, "tray": tray, "get": statistics.median(gets),
            "select": statistics.median(selects), "link": statistics.median(links), "rss": rss / 1024}

results = {c: [] for c in commands}
for i in range(runs):
    for cmd, profile in zip(commands, profiles):
        r = one_run(cmd, profile)
        results[cmd].append(r)
        print(f"{cmd} run {i + 1}: startup {r['startup']:6.1f} ms, tray {r['tray']:6.1f} ms, get 1 {r['get']:5.1f} ms, "
              f"select 1 {r['select']:5.1f} ms, link {r['link']:5.1f} ms, resident {r['rss']:5.1f} MB", flush=True)

def med(cmd, key):
    return statistics.median(r[key] for r in results[cmd])

for cmd in commands:
    print(f"{cmd} median of {runs}: startup {med(cmd, 'startup'):.1f} ms, tray {med(cmd, 'tray'):.1f} ms, "
          f"get 1 {med(cmd, 'get'):.1f} ms, select 1 {med(cmd, 'select'):.1f} ms, link {med(cmd, 'link'):.1f} ms, "
          f"resident {med(cmd, 'rss'):.1f} MB")
for cmd in commands:
    print(f"{cmd} startup_ms={med(cmd, 'startup'):.0f} tray_ms={med(cmd, 'tray'):.0f} cli_rtt_ms_median={med(cmd, 'get'):.1f}")
PY
