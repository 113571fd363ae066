#!/usr/bin/env bash
# Builds everything and runs every test suite through ctest.
#   scripts/test.sh                 all suites
#   scripts/test.sh -L platform     only the suites with that label (ctest options pass through)
#   scripts/test.sh --asan          every suite built with clang's AddressSanitizer and
#                                   UndefinedBehaviorSanitizer (folder build-asan)
#   scripts/test.sh --tsan          the concurrency suites built with ThreadSanitizer
#                                   (folder build-tsan): queues, operations, store
#                                   contexts, the save queue and the sync driver
set -euo pipefail
MODE=normal
case "${1:-}" in
  --asan) MODE=asan; shift; export VTT_BUILD_DIR="${VTT_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build-asan}" ;;
  --tsan) MODE=tsan; shift; export VTT_BUILD_DIR="${VTT_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build-tsan}" ;;
esac
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/keyring.sh"

# The suites and the test cases that run many threads at once; under
# ThreadSanitizer only these run.
TSAN_SUITES=(platform foundation persistence localstore store_sync)
TSAN_FILTER="DispatchGroup*:DispatchQueue*:MainQueue*:Operation*:OperationQueue*:RealScheduler*:ManualClock*"
TSAN_FILTER+=":AsyncOperation*:AsynchronousOperation*:PersistenceContext*:SaveBackground*:CoreDataStack*"
TSAN_FILTER+=":SyncDriverTest*:SyncFailureTest*"

# Wall-clock seconds of each stage, for the budget printed at the end.
stage_start=$SECONDS
SETUP_TIME=0 BUILD_TIME=0
case "$MODE" in
  normal)
    bash "$ROOT/scripts/setup.sh"
    SETUP_TIME=$((SECONDS - stage_start)) stage_start=$SECONDS
    vtt_build
    BUILD_TIME=$((SECONDS - stage_start)) ;;
  asan)
    bash "$ROOT/scripts/setup.sh" --fuzz
    vtt_build "${VTT_SANITIZED_CMAKE_ARGS[@]}" -DVTT_SANITIZE=address
    # Leaks: Qt keeps its caches to the end of the process. Sized-delete
    # mismatches: QtWebEngineCore (not rebuilt here) trips that check in its
    # own page teardown.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:new_delete_type_mismatch=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    # Every step is slower here: main-thread stalls are logged, not failed.
    export VTT_STALLS_ONLY_LOGGED=1 ;;
  tsan)
    bash "$ROOT/scripts/setup.sh" --fuzz
    VTT_BUILD_TARGETS="${TSAN_SUITES[*]/#/test_}" \
      vtt_build "${VTT_SANITIZED_CMAKE_ARGS[@]}" -DVTT_SANITIZE=thread
    export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/tsan.supp}" ;;
esac

cleanup() {
  local pids
  # Xorg runs as a child of its wrapper; the lock file names the server itself.
  if [ -n "${VTT_XORG_LOCK:-}" ]; then
    { kill "$(tr -d ' ' <"$VTT_XORG_LOCK")"; } 2>/dev/null || true
  fi
  pids=$(jobs -p) || true
  [ -n "$pids" ] && kill $pids 2>/dev/null || true
  vtt_stop_keyring
}
trap cleanup EXIT

# Starts an X server that picks a free display itself (-displayfd), so two
# runs on one machine never share one; sets N to its number once it accepts
# connections. Arguments: the server and its options.
start_server_on_free_display() {
  local file
  file=$(mktemp)
  "$@" -displayfd 3 3>"$file" >/dev/null 2>&1 &
  SERVER_PID=$!
  N=""
  for _ in $(seq 1 200); do
    N=$(tr -dc '0-9' <"$file")
    [ -n "$N" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$file"
  [ -n "$N" ]
}

# An X server for the x11 and e2e suites.
start_x() {
  if ! start_server_on_free_display Xvfb -screen 0 1600x1000x24 +extension RANDR -nolisten tcp; then
    echo "test.sh: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$N"
}

# A second X server with two screens side by side, for the multi-screen
# suites (label x11multi): Xorg's dummy driver with a private config, its
# outputs DUMMY0 and DUMMY1 given one mode each through RandR. Those suites
# skip when VTT_MULTISCREEN_DISPLAY is unset.
start_multiscreen_x() {
  if ! command -v Xorg >/dev/null || ! command -v xrandr >/dev/null ||
     [ ! -e /usr/lib/xorg/modules/drivers/dummy_drv.so ]; then
    echo "test.sh: Xorg, xrandr or the dummy video driver is missing; multi-screen suites skip" >&2
    return 0
  fi
  local n dir pid mode=vtt1280x800
  dir=$(mktemp -d)
  mkdir "$dir/conf.d"
  printf '%s\n' \
    'Section "ServerFlags"' '  Option "AutoAddDevices" "false"' '  Option "AutoAddGPU" "false"' \
    '  Option "DontVTSwitch" "true"' 'EndSection' \
    'Section "Device"' '  Identifier "dummy"' '  Driver "dummy"' '  VideoRam 256000' 'EndSection' \
    'Section "Monitor"' '  Identifier "monitor"' '  HorizSync 5.0-1000.0' '  VertRefresh 5.0-200.0' 'EndSection' \
    'Section "Screen"' '  Identifier "screen"' '  Device "dummy"' '  Monitor "monitor"' '  DefaultDepth 24' \
    '  SubSection "Display"' '    Depth 24' '    Virtual 5120 1440' '  EndSubSection' 'EndSection' \
    >"$dir/xorg.conf"
  if ! start_server_on_free_display Xorg -config "$dir/xorg.conf" -configdir "$dir/conf.d" -noreset \
       -nolisten tcp -logfile "$dir/xorg.log"; then
    echo "test.sh: Xorg with the dummy driver did not start (log in $dir); multi-screen suites skip" >&2
    kill "$SERVER_PID" 2>/dev/null || true
    return 0
  fi
  n=$N pid=$SERVER_PID
  export VTT_XORG_LOCK="/tmp/.X$n-lock"
  if ! DISPLAY=":$n" xrandr >/dev/null 2>&1; then
    echo "test.sh: Xorg with the dummy driver did not start (log in $dir); multi-screen suites skip" >&2
    kill "$pid" "$(tr -d ' ' <"$VTT_XORG_LOCK" 2>/dev/null)" 2>/dev/null || true
    return 0
  fi
  if ! { DISPLAY=":$n" xrandr --newmode "$mode" 83.50 1280 1352 1480 1680 800 803 809 831 -hsync +vsync &&
         DISPLAY=":$n" xrandr --addmode DUMMY0 "$mode" &&
         DISPLAY=":$n" xrandr --addmode DUMMY1 "$mode" &&
         DISPLAY=":$n" xrandr --output DUMMY0 --mode "$mode" --pos 0x0 --primary \
                              --output DUMMY1 --mode "$mode" --pos 1280x0; }; then
    echo "test.sh: could not lay out two screens on Xorg :$n; multi-screen suites skip" >&2
    kill "$pid" "$(tr -d ' ' <"$VTT_XORG_LOCK" 2>/dev/null)" 2>/dev/null || true
    return 0
  fi
  export VTT_MULTISCREEN_DISPLAY=":$n" VTT_MULTISCREEN_MODE="$mode"
}

# The keyring first: its bus and daemon never see a display (scripts/keyring.sh).
stage_start=$SECONDS
vtt_start_keyring || { echo "test.sh: the keyring for the tests could not be started" >&2; exit 1; }
start_x
start_multiscreen_x
SETUP_TIME=$((SETUP_TIME + SECONDS - stage_start))

cd "$BUILD_DIR"
if [ "$MODE" = tsan ]; then
  # ctest runs whole suites; under ThreadSanitizer only their concurrency cases.
  status=0
  for suite in "${TSAN_SUITES[@]}"; do
    echo "test.sh: $suite under ThreadSanitizer"
    QT_QPA_PLATFORM=offscreen VTT_RESOURCES_DIR="$BUILD_DIR/bin/resources" \
      "$BUILD_DIR/tests/test_$suite" --gtest_brief=1 "--gtest_filter=$TSAN_FILTER" "$@" || status=1
  done
  exit $status
fi
# Suites mostly wait on windows and the loopback service, so ctest has three
# slots per core; an end-to-end suite takes two (tests/e2e/CMakeLists.txt),
# and suites sharing a server take its lock.
TEST_JOBS="${VTT_TEST_JOBS:-$((JOBS * 3))}"
log=$(mktemp)
stage_start=$SECONDS
status=0
ctest --output-on-failure --parallel "$TEST_JOBS" "$@" 2>&1 | tee "$log" || status=$?
TEST_TIME=$((SECONDS - stage_start))

# The budget, then ctest's own summary again: CI reads the closing lines.
echo
echo "test.sh: budget: set-up ${SETUP_TIME} s, build ${BUILD_TIME} s, tests ${TEST_TIME} s" \
  "(${TEST_JOBS} at once); slowest suites:"
sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec$/\2 \1/p' "$log" |
  sort -rn | head -10 | awk '{ printf "  %8.1f s  %s\n", $1, $2 }'
summary=$(grep -nE '^[0-9]+% tests passed' "$log" | tail -1 | cut -d: -f1)
if [ -n "$summary" ]; then
  echo
  tail -n +"$summary" "$log"
fi
rm -f "$log"
exit "$status"
