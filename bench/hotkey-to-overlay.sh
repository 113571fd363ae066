#!/usr/bin/env bash
# The capture hot key, pressed through XTest, to the selection overlay mapped,
# on the real executable signed in (a token in a private keyring) on a private
# desktop (Xvfb, openbox, trayer, a private D-Bus session). When the Debian
# package flameshot is installed, its "flameshot gui" (what a user's shortcut
# for it runs) to its overlay mapped is measured in the same run, and the
# ratio printed; so are both programs' idle memory (PSS).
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
QT_QPA_PLATFORM=xcb "$APP" >"$WORK/app.log" 2>&1 & app=$!; BENCH_PIDS+=($app)
for _ in $(seq 1 1000); do [ "$(embedded)" -gt "$BASE" ] && break; sleep 0.02; done
[ "$(embedded)" -gt "$BASE" ] || { echo "hotkey-to-overlay: no status-area icon" >&2; cat "$WORK/app.log" >&2; exit 1; }
sleep 3 # past the warm-up of the renderer

# Proportional set size of a process and all its descendants (the web
# engine's processes among them), in MB.
pss_mb() {
  local pids=($1) queue=($1) pid child total=0 kb
  while [ ${#queue[@]} -gt 0 ]; do
    pid=${queue[0]}; queue=("${queue[@]:1}")
    for child in $(pgrep -P "$pid" || true); do pids+=("$child"); queue+=("$child"); done
  done
  for pid in "${pids[@]}"; do
    kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    total=$((total + ${kb:-0}))
  done
  awk -v k="$total" 'BEGIN { printf "%.1f", k / 1024 }'
}
ours_pss=$(pss_mb "$app")
echo "memory signed in and idle, renderer warmed up: ${ours_pss} MB PSS over the application's processes (goal < 180 MB)"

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
  flameshot >/dev/null 2>&1 & peer=$!; BENCH_PIDS+=($peer) # the peer's idle daemon
  sleep 2
  peer_pss=$(pss_mb "$peer")
  echo "flameshot idle daemon: ${peer_pss} MB PSS"
  awk -v a="$ours_pss" -v b="$peer_pss" 'BEGIN { printf "memory ratio ours / flameshot: %.2f\n", a / b }'
  measure "flameshot gui to its overlay" command flameshot gui
  awk -v a="$ours" -v b="$MEDIAN" 'BEGIN { printf "ratio ours / flameshot: %.2f\n", a / b }'
else
  echo "flameshot is not installed: no peer measurement"
fi
kill "$app" 2>/dev/null || true
