#!/usr/bin/env bash
# How the program's costs follow the length of the history: the same measures over stores
# of each SIZE (seeded by build/bench/qv_seed_store), in a private X11 session. Per size
# and program, two starts per run in a fresh copy of the seeded profile (warmed by a first
# start that runs until the program is idle, so that the measured starts are a user's
# every start after the first):
#   quiet start   cpu_s        the program's CPU time in the first 10 s after its start
#                 peak_rss_mb  the highest resident memory (VmHWM) once the start-up work
#                              (the search index's read) has settled
#   used start    first_search_ms  a search typed into the quick menu as soon as the program
#                              is up, matching only an old item: from the last key to the
#                              matching row painted (build/bench/qv_paint_watch watches the
#                              window's pixels; the program's log only tells that the one
#                              match was found)
#                 open_ms      a later open: from the hot key to the panel painted
#                 search_ms    as first_search_ms, for the next search
#                 rss_mb       resident memory after the opens and searches
# With more than one COMMAND the runs alternate between them, so that a busy machine
# weighs on each alike. Prints one line per run and last, per size and command:
#   size=N <command> open_ms=… first_search_ms=… search_ms=… rss_mb=… peak_rss_mb=… cpu_s=…
#
# Usage: bench/growth_bench.sh [SIZES] [RUNS] [COMMAND...]
#        SIZES: comma-separated item counts (default 10000,100000; 1000000 when asked);
#        RUNS: default 3; COMMAND: default build/bin/quorvella.
#        With QV_BENCH_SMOKE=1, as scripts/bench-smoke runs it: 200 items, 1 run.
#   bench/growth_bench.sh                      10k and 100k, 3 runs each
#   bench/growth_bench.sh 1000000 2            1M, 2 runs (seeding it once: ~3 min, 4.6 GB)
#   bench/growth_bench.sh 100000 3 OLD NEW     two builds alternating
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${QV_BENCH_SMOKE:-}" = 1 ]; then sizes="${1:-200}" runs="${2:-1}"; else sizes="${1:-10000,100000}" runs="${2:-3}"; fi
items=0
. "$here/bench/lib/program.sh"
commands=("${@:3}")
[ ${#commands[@]} -gt 0 ] || commands=("$qv_bin")
for c in "${commands[@]}"; do
  [ -x "$c" ] || { echo "no program at $c (build first: ./scripts/build)" >&2; exit 1; }
done
for f in build/bench/qv_seed_store build/bench/qv_paint_watch build/tests/qv_paste_target; do
  [ -x "$here/$f" ] || { echo "build first: $f is missing" >&2; exit 1; }
done
bench_session "$here/build/bench/qv_seed_store" "$0" "$@"
bench_workdir

env -u QT_QPA_PLATFORM QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$here/build/tests/qv_paste_target" "qv growth field" >/dev/null 2>&1 &
field_pid=$!
trap 'kill $field_pid 2>/dev/null || true; bench_cleanup' EXIT
field=$(xdotool search --sync --onlyvisible --name '^qv growth field$' | head -n1)


for items in ${sizes//,/ }; do
  seeded="$here/build/bench/startup-store-$items"
  seeded_store "$here/build/bench/qv_seed_store" "$seeded" "$items"
  # A warmed profile per command, as a user's every start after the first: the first start
  # catches up with the seeding's changes and ends once it has been idle for two seconds.
  profiles=()
  for i in "${!commands[@]}"; do
    p="$work/$items-profile$i"
    bench_profile "$p" "$seeded"
    bench_settings "$p" '[General]' 'tutorialShownV1=true' 'tutorialShownV2=true'
    qv_bin="${commands[$i]}" bench_start "$p" "$work/warm.log"
    for _ in $(seq 600); do grep -q "services-started" "$work/warm.log" && break; sleep 0.1; done
    settled=$(bench_wait_settled "the first start at $items items")
    echo "size=$items first start settled after $settled s" >&2
    kill -TERM "$qv_pid"; wait "$qv_pid" 2>/dev/null || true; qv_pid=""
    profiles+=("$p")
  done
  python3 - "$here/build/bench/qv_paint_watch" "$work" "$field" "$items" "$runs" "${#commands[@]}" "${commands[@]}" "${profiles[@]}" <<'PY'
import os, re, shutil, statistics, subprocess, sys, threading, time

watch = sys.argv[1]
work, field, items, runs, n = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
commands, profiles = sys.argv[7:7 + n], sys.argv[7 + n:7 + 2 * n]
tick = os.sysconf("SC_CLK_TCK")

def env_for(profile):
    e = dict(os.environ)
    for k, d in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                 ("XDG_STATE_HOME", "state"), ("XDG_RUNTIME_DIR", "runtime")):
        e[k] = os.path.join(profile, d)
    return e

def link_or_copy(src, dst):
    # The content files linked (the program replaces them, never writes into them), all
    # else copied: a profile of a million items in seconds.
    if "/PrivateData/HistoryItemContents/" in src:
        os.link(src, dst)
    else:
        shutil.copy2(src, dst)

def fresh(profile):
    # Each start from the warmed profile as it was.
    copy = profile + ".run"
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(profile, copy, symlinks=True, copy_function=link_or_copy)
    return copy

class Program:
    def __init__(self, cmd, profile):
        self.lines = []
        self.lock = threading.Lock()
        self.started = time.monotonic()
        # Its output also in a file, which the paint watch's gate reads.
        self.log = os.path.join(work, "program.log")
        self.out = open(self.log, "w")
        self.p = subprocess.Popen([cmd], env=env_for(profile), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=self.read, daemon=True).start()
    def read(self):
        for line in self.p.stdout:
            with self.lock:
                self.lines.append(line)
                self.out.write(line)
                self.out.flush()
    def log_size(self):
        with self.lock:
            return self.out.tell()
    def wait_line(self, pattern, after=0, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                for i in range(after, len(self.lines)):
                    if pattern in self.lines[i]:
                        return i, self.lines[i]
            if self.p.poll() is not None:
                break
            time.sleep(0.005)
        raise SystemExit(f"no '{pattern}' line; see the program's output:\n" + "".join(self.lines[-30:]))
    def count(self):
        with self.lock:
            return len(self.lines)
    def cpu(self):
        f = open(f"/proc/{self.p.pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(f[11]) + int(f[12])) / tick
    def status(self, key):
        return next(int(l.split()[1]) for l in open(f"/proc/{self.p.pid}/status") if l.startswith(key + ":")) / 1024
    def stop(self):
        self.p.terminate()
        self.p.wait()

def active_window():
    return subprocess.run(["xdotool", "getactivewindow", "getwindowname"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True).stdout.strip()

def xdo(*args):
    if subprocess.run(["xdotool", *args], stdout=subprocess.DEVNULL).returncode != 0:
        raise SystemExit(f"growth_bench: xdotool {' '.join(args)} failed; the active window: {active_window()}")

def up(prog):
    prog.wait_line("services-started")
    prog.wait_line("permission-check")

def panel_shown():
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quick Menu$"], stdout=subprocess.DEVNULL).returncode == 0

def close_panel():
    # The first Escape leaves the search, the next one closes; the hot key on an open panel
    # would move to the next list instead of opening.
    for _ in range(50):
        if not panel_shown():
            break
        xdo("key", "Escape")
        time.sleep(0.1)
    time.sleep(0.5)

def painted(*args):
    # From the last key to the window's settled contents painted (qv_paint_watch).
    r = subprocess.run([watch, "--window", "Quick Menu", *args], stdout=subprocess.PIPE, text=True)
    m = re.search(r"ms=([0-9.]+)", r.stdout)
    if r.returncode != 0 or not m:
        raise SystemExit(f"growth_bench: the quick menu was not painted; the active window: {active_window()}")
    return float(m.group(1))

def search(prog, query):
    # The hot key in the field's program, the query typed, the whole history's answer: the
    # one old item that matches, painted.
    close_panel()
    xdo("windowactivate", "--sync", field)
    open_ms = painted("--appear", "--keys", "super+semicolon")
    time.sleep(0.3)  # the panel takes the keys
    search_ms = painted("--type", query, "--gate", prog.log, str(prog.log_size()), "quickmenu search results count=1 ")
    close_panel()
    return open_ms, search_ms

def query(i):
    # An item number the first pages never hold: only the whole history answers.
    return f"number {items // 2 + i * 7}"

def one_run(cmd, profile):
    r = {}
    # Quiet: nothing asked; the start-up work alone.
    prog = Program(cmd, fresh(profile))
    try:
        time.sleep(10 - (time.monotonic() - prog.started))
        r["cpu_s"] = prog.cpu()
        last = r["cpu_s"]
        for _ in range(120):  # settled: half a second without CPU
            time.sleep(0.5)
            now = prog.cpu()
            if now - last < 0.02:
                break
            last = now
        r["peak_rss_mb"] = prog.status("VmHWM")
    finally:
        prog.stop()
    # Used: a search as soon as the program is up, then opens and searches settled.
    prog = Program(cmd, fresh(profile))
    try:
        up(prog)
        opens = []
        o, r["first_search_ms"] = search(prog, query(0))
        time.sleep(1)
        searches = []
        for i in range(1, 2):
            o, s = search(prog, query(i))
            opens.append(o)
            searches.append(s)
        r["open_ms"] = statistics.median(opens)
        r["search_ms"] = statistics.median(searches)
        r["rss_mb"] = prog.status("VmRSS")
    finally:
        prog.stop()
    return r

keys = ("open_ms", "first_search_ms", "search_ms", "rss_mb", "peak_rss_mb", "cpu_s")
results = {c: [] for c in commands}
for i in range(runs):
    for cmd, profile in zip(commands, profiles):
        r = one_run(cmd, profile)
        results[cmd].append(r)
        print(f"size={items} {cmd} run {i + 1}: " + " ".join(f"{k}={r[k]:.1f}" if isinstance(r[k], float) else f"{k}={r[k]}" for k in keys), flush=True)
for cmd in commands:
    med = {k: statistics.median(r[k] for r in results[cmd]) for k in keys}
    print(f"size={items} {cmd} open_ms={med['open_ms']:.1f} first_search_ms={med['first_search_ms']:.0f} "
          f"search_ms={med['search_ms']:.1f} rss_mb={med['rss_mb']:.1f} peak_rss_mb={med['peak_rss_mb']:.1f} "
          f"cpu_s={med['cpu_s']:.2f}", flush=True)
PY
done
