# Sourced by the desktop benchmarks: a private desktop for the real executable.
#   bench_desktop_start NAME   what the benchmarks need installed (scripts/setup.sh
#                              --bench), the tests' keyring (scripts/keyring.sh:
#                              its bus and daemon never see a display), then Xvfb,
#                              openbox and trayer; sets DISPLAY, PANEL, BASE
#                              and WORK, and ends it all when the script exits.
#   embedded                   the number of windows inside the tray panel.
#   pss_mb PID                 the proportional set size of a process and all
#                              its descendants (the web engine's among them), MB.
#   pss_breakdown PID          the same, one line a process.
#   resident_mb PID            the pages that process tree keeps resident, each
#                              page once (bench/resident_pages.py): unlike PSS,
#                              not lowered by other programs mapping the same
#                              libraries; "n/a" without the rights to read it.
#   resident_breakdown PID     the same, then its largest mappings.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/keyring.sh"

bench_desktop_stop() {
  for pid in "${BENCH_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  vtt_stop_keyring
  rm -rf "$WORK"
}

embedded() { xwininfo -tree -id "$PANEL" 2>/dev/null | grep -c '^ *0x' || true; }

# A process and its descendants, breadth first.
process_tree() {
  local queue=("$1") pid child
  while [ ${#queue[@]} -gt 0 ]; do
    pid=${queue[0]}; queue=("${queue[@]:1}")
    echo "$pid"
    for child in $(pgrep -P "$pid" || true); do queue+=("$child"); done
  done
}

pss_kb() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || true; }

pss_mb() {
  local pid total=0 kb
  for pid in $(process_tree "$1"); do kb=$(pss_kb "$pid"); total=$((total + ${kb:-0})); done
  awk -v k="$total" 'BEGIN { printf "%.1f", k / 1024 }'
}

pss_breakdown() {
  local pid kb kind
  for pid in $(process_tree "$1"); do
    kb=$(pss_kb "$pid")
    kind=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -o -- '--type=[a-z-]*' | head -1 || true)
    awk -v p="$pid" -v k="${kb:-0}" -v t="${kind:-main}" -v c="$(cat "/proc/$pid/comm" 2>/dev/null)" \
      'BEGIN { printf "  %-8s %-16s %-16s %7.1f MB\n", p, c, t, k / 1024 }'
  done
}

resident_mb() { python3 "$(dirname "${BASH_SOURCE[0]}")/resident_pages.py" $(process_tree "$1"); }
resident_breakdown() { python3 "$(dirname "${BASH_SOURCE[0]}")/resident_pages.py" --by-file $(process_tree "$1"); }

bench_desktop_start() {
  local name=$1 n
  bash "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh" --bench >&2
  WORK=$(mktemp -d)
  BENCH_PIDS=()
  trap bench_desktop_stop EXIT
  VTT_KEYRING_PASSWORD=vtt-bench vtt_start_keyring || { echo "$name: the keyring did not start" >&2; exit 1; }
  # The server picks a free display itself, so two runs never share one.
  Xvfb -screen 0 1280x800x24 -nolisten tcp -displayfd 3 3>"$WORK/display" >/dev/null 2>&1 & BENCH_PIDS+=($!)
  n=""
  for _ in $(seq 1 250); do n=$(tr -dc '0-9' <"$WORK/display"); [ -n "$n" ] && break; sleep 0.02; done
  [ -n "$n" ] || { echo "$name: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$n"
  openbox --sm-disable >/dev/null 2>&1 & BENCH_PIDS+=($!)
  trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    --transparent false --tint 0xdddddd >/dev/null 2>&1 & BENCH_PIDS+=($!)
  PANEL=""
  for _ in $(seq 1 200); do
    # The mapped panel: trayer's unmapped group leader shares its class and
    # can be the only window found while trayer starts.
    PANEL=$(xdotool search --onlyvisible --class trayer 2>/dev/null | tail -1 || true)
    [ -n "$PANEL" ] && break; sleep 0.02
  done
  [ -n "$PANEL" ] || { echo "$name: trayer did not start" >&2; exit 1; }
  BASE=$(embedded)
}
