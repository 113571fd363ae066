#!/usr/bin/env bash
# The capture hot key, pressed through XTest, to the selection overlay mapped,
# on the real executable signed in (a token in a private keyring) on a private
# desktop (Xvfb, openbox, trayer, a private D-Bus session). When the Debian
# package flameshot (installed by scripts/setup.sh --bench, which the script
# runs) is there, its "flameshot gui" (what a user's shortcut for it runs) to
# its overlay mapped is measured in the same run, and the ratio printed; so
# are both programs' idle memory (PSS and the resident pages each counted
# once, median over VTT_BENCH_MEMORY_RUNS
# starts, default 3).
#   bench/hotkey-to-overlay.sh [runs]      (default 15; goal: median under 40 ms)
# Needs a built tree (scripts/test.sh or scripts/run.sh builds it).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${VTT_BUILD_DIR:-$ROOT/build}"
APP="$BUILD_DIR/bin/vantrel-troving-tool"
RUNS="${1:-15}"
[ -x "$APP" ] || { echo "hotkey-to-overlay: $APP is not built" >&2; exit 1; }
mkdir -p "$BUILD_DIR/bench"
PROBE="$BUILD_DIR/bench/hotkey_to_overlay"
cc -O2 -o "$PROBE" "$ROOT/bench/hotkey_to_overlay.c" -lX11 -lXtst

source "$ROOT/bench/desktop.sh"
bench_desktop_start hotkey-to-overlay
home="$WORK/home"; mkdir -p "$home/runtime"; chmod 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime"

# Signed in from an earlier run; the service is not needed for the overlay.
printf %s bench-token | secret-tool store --label=vtt service com.vantrel.troving-tool account accessToken \
  xdg:schema vtt.GenericPassword

start_app() {
  started=$(date +%s)
  QT_QPA_PLATFORM=xcb "$APP" >"$WORK/app.log" 2>&1 & app=$!; BENCH_PIDS+=($app)
  for _ in $(seq 1 1000); do [ "$(embedded)" -gt "$BASE" ] && break; sleep 0.02; done
  [ "$(embedded)" -gt "$BASE" ] || { echo "hotkey-to-overlay: no status-area icon" >&2; cat "$WORK/app.log" >&2; exit 1; }
}
stop_app() {
  kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true
  for _ in $(seq 1 200); do [ "$(embedded)" -le "$BASE" ] && break; sleep 0.01; done
}

# Idle memory, read twice on each start, each time once it has not moved by
# more than 1 MB over 5 one-second samples:
#   - at least IDLE_AFTER (20) seconds after the icon: the renderer has
#     loaded its page, rendered the warm-up, and its view has given its
#     pixels back (TrovRenderer::kIdleReleaseSeconds, 10 s, after the render);
#   - at least PARKED_AFTER (75) seconds after the icon: the idle page has
#     been let go (TrovRenderer::kIdleDiscardSeconds, 60 s); the figure the
#     goal is about, as the application sits in the tray.
# Two figures: PSS over the process tree, and its resident pages each counted
# once (resident_mb). PSS moves with whatever else on the machine maps the
# same libraries (Qt WebEngine's code is most of it: a test suite running
# beside the benchmark can halve it), so the samples settle on the resident
# figure where it can be read, and the ratio to flameshot is printed on both.
IDLE_AFTER="${VTT_BENCH_IDLE_AFTER:-20}"
PARKED_AFTER="${VTT_BENCH_PARKED_AFTER:-75}"
settled_memory() { # pid, seconds already waited; prints "PSS resident"
  local samples=() waited=${2:-0} pss resident spread
  while :; do
    pss=$(pss_mb "$1"); resident=$(resident_mb "$1")
    if [ "$resident" = n/a ]; then samples+=("$pss"); else samples+=("$resident"); fi
    waited=$((waited + 1))
    if [ "$waited" -ge "$IDLE_AFTER" ] && [ ${#samples[@]} -ge 5 ]; then
      spread=$(printf '%s\n' "${samples[@]: -5}" | sort -n | awk 'NR==1 { lo = $1 } { hi = $1 } END { print hi - lo }')
      awk -v s="$spread" 'BEGIN { exit !(s <= 1.0) }' && break
    fi
    [ "$waited" -ge $((IDLE_AFTER + 120)) ] && break
    sleep 1
  done
  echo "$pss $resident"
}
median_of() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a" || b == 0) print "n/a"; else printf "%.2f", a / b }'; }

# Several starts (VTT_BENCH_MEMORY_RUNS, default 3); the last one stays up
# for the hot key.
MEMORY_RUNS="${VTT_BENCH_MEMORY_RUNS:-3}"
warm_runs=(); ours_runs=(); warm_resident_runs=(); ours_resident_runs=()
for run in $(seq 1 "$MEMORY_RUNS"); do
  start_app
  read -r pss resident <<<"$(settled_memory "$app")"
  warm_runs+=("$pss"); warm_resident_runs+=("$resident")
  { pss_breakdown "$app"; echo "  resident, each page once: $(resident_breakdown "$app")"; } >"$WORK/warm-breakdown"
  waited=$(( $(date +%s) - started ))
  read -r pss resident <<<"$(IDLE_AFTER=$PARKED_AFTER settled_memory "$app" "$waited")"
  ours_runs+=("$pss"); ours_resident_runs+=("$resident")
  echo "memory run $run: page idle ${warm_runs[-1]} MB PSS (${warm_resident_runs[-1]} MB resident), let go ${ours_runs[-1]} MB PSS (${ours_resident_runs[-1]} MB resident)"
  if [ "$run" -lt "$MEMORY_RUNS" ]; then stop_app; fi
done
echo "page idle (view released):"; cat "$WORK/warm-breakdown"
echo "page let go:"; pss_breakdown "$app"; echo "  resident, each page once: $(resident_breakdown "$app")"
warm_pss=$(median_of "${warm_runs[@]}"); warm_resident=$(median_of "${warm_resident_runs[@]}")
ours_pss=$(median_of "${ours_runs[@]}"); ours_resident=$(median_of "${ours_resident_runs[@]}")
echo "memory signed in, renderer warmed up, page idle: median ${warm_pss} MB PSS, ${warm_resident} MB resident over the application's processes, ${MEMORY_RUNS} starts"
echo "memory signed in and idle, renderer warmed up then let go: median ${ours_pss} MB PSS (${ours_runs[*]}), ${ours_resident} MB resident (${ours_resident_runs[*]}), ${MEMORY_RUNS} starts (goal: toward 1.2x the flameshot idle daemon's)"

measure() { # label, then the probe's arguments
  local label=$1; shift
  local times=()
  for run in $(seq 1 "$RUNS"); do
    out=$("$PROBE" "$@" || true)
    if [ "$out" = "timeout" ] || [ -z "$out" ]; then echo "$label run $run: no window" >&2; continue; fi
    times+=("$out")
    sleep 0.3
  done
  [ ${#times[@]} -gt 0 ] || { echo "$label: no measurement" >&2; return 1; }
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  median=${sorted[$(( ${#sorted[@]} / 2 ))]}
  echo "$label: median ${median} ms, min ${sorted[0]} ms, max ${sorted[-1]} ms over ${#times[@]} runs"
  MEDIAN=$median
}

measure "capture hot key to selection overlay" key m Control_L Super_L -- cancel Escape
ours=$MEDIAN
echo "goal: under 40 ms"
if command -v flameshot >/dev/null; then
  peer_runs=(); peer_resident_runs=()
  for run in $(seq 1 "$MEMORY_RUNS"); do
    flameshot >/dev/null 2>&1 & peer=$!; BENCH_PIDS+=($peer) # the peer's idle daemon
    read -r pss resident <<<"$(IDLE_AFTER=3 settled_memory "$peer")"
    peer_runs+=("$pss"); peer_resident_runs+=("$resident")
    if [ "$run" -lt "$MEMORY_RUNS" ]; then kill "$peer" 2>/dev/null || true; wait "$peer" 2>/dev/null || true; fi
  done
  peer_pss=$(median_of "${peer_runs[@]}"); peer_resident=$(median_of "${peer_resident_runs[@]}")
  echo "flameshot idle daemon: median ${peer_pss} MB PSS (${peer_runs[*]}), ${peer_resident} MB resident (${peer_resident_runs[*]}), ${MEMORY_RUNS} starts"
  echo "memory ratio ours / flameshot: $(ratio "$ours_pss" "$peer_pss") PSS, $(ratio "$ours_resident" "$peer_resident") resident (goal: toward 1.20; page idle: $(ratio "$warm_pss" "$peer_pss") PSS, $(ratio "$warm_resident" "$peer_resident") resident)"
  measure "flameshot gui to its overlay" command flameshot gui
  awk -v a="$ours" -v b="$MEDIAN" 'BEGIN { printf "ratio ours / flameshot: %.2f\n", a / b }'
else
  echo "flameshot is not installed: no peer measurement"
fi
kill "$app" 2>/dev/null || true
