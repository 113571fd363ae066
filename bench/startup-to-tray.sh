#!/usr/bin/env bash
# Cold start of the real executable to its icon in the status area, on a
# private desktop (Xvfb, openbox, trayer, a private D-Bus session), with a
# fresh home for every run so each start is a first one.
#   bench/startup-to-tray.sh [runs]      (default 10; goal: median under 0.8 s)
#   VTT_BENCH_LOAD=N bench/startup-to-tray.sh [runs]
#                                        the same under N CPU-bound workers
#                                        (stress-ng, ended with the script)
# Needs a built tree (scripts/test.sh or scripts/run.sh builds it).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${VTT_BUILD_DIR:-$ROOT/build}"
APP="$BUILD_DIR/bin/vantrel-troving-tool"
RUNS="${1:-10}"
[ -x "$APP" ] || { echo "startup-to-tray: $APP is not built" >&2; exit 1; }

source "$ROOT/bench/desktop.sh"
bench_desktop_start startup-to-tray
LOAD="${VTT_BENCH_LOAD:-0}"
if [ "$LOAD" -gt 0 ]; then
  # Bounded: it ends by itself after ten minutes at the latest.
  stress-ng --cpu "$LOAD" --timeout 600 >/dev/null 2>&1 & BENCH_PIDS+=($!)
  sleep 2 # the workers running
fi

times=()
for run in $(seq 1 "$RUNS"); do
  home="$WORK/home-$run"; mkdir -p "$home/runtime"; chmod 700 "$home/runtime"
  start=$(date +%s%N)
  HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb \
    "$APP" >"$WORK/app-$run.log" 2>&1 &
  app=$!
  shown=""
  for _ in $(seq 1 2000); do
    if [ "$(embedded)" -gt "$BASE" ]; then shown=$(date +%s%N); break; fi
    sleep 0.002
  done
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  for _ in $(seq 1 200); do [ "$(embedded)" -le "$BASE" ] && break; sleep 0.01; done
  if [ -z "$shown" ]; then echo "run $run: no icon within the limit" >&2; continue; fi
  ms=$(( (shown - start) / 1000000 ))
  times+=("$ms")
  echo "run $run: ${ms} ms"
done
[ ${#times[@]} -gt 0 ] || exit 1
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
median=${sorted[$(( ${#sorted[@]} / 2 ))]}
under=""; [ "$LOAD" -gt 0 ] && under=" under $LOAD CPU workers"
echo "cold start to status-area icon${under}: median ${median} ms, min ${sorted[0]} ms, max ${sorted[-1]} ms over ${#times[@]} runs (goal < 800 ms)"
