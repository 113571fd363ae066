#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each of them.
#   scripts/fuzz.sh                       every target for 60 seconds
#   scripts/fuzz.sh --time 600            every target for 600 seconds
#   scripts/fuzz.sh --runs 10000000       every target for that many executions
#   scripts/fuzz.sh --runs N --time S     whichever limit comes first
#   scripts/fuzz.sh --parallel 2 drawing  only the targets named, two at a time
#   scripts/fuzz.sh --no-build ... -- -detect_leaks=0
#                                         no build step; flags after -- go to every fuzzer
# The build shares build-asan with scripts/test.sh --asan. Each target's
# growing corpus is kept in build-asan/fuzz/work/<target>/ and starts from
# tests/fuzz/corpus/<target>/; findings land in build-asan/fuzz/findings/
# (minimise one with `<fuzzer> -minimize_crash=1 <file>`, then save it under
# tests/fuzz/findings/<target>/ so the replay suite keeps checking it).
# The summary gives executions, coverage (cov: edges, ft: features) and
# findings per target.
set -euo pipefail
ROOT_DIR="$(cd "$(dirname "$0")/.." && pwd)"
export VTT_BUILD_DIR="${VTT_BUILD_DIR:-$ROOT_DIR/build-asan}"
source "$ROOT_DIR/scripts/common.sh"

TIME=""
RUNS=""
PARALLEL=3
BUILD=1
NAMES=()
EXTRA=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) TIME="$2"; shift 2 ;;
    --runs) RUNS="$2"; shift 2 ;;
    --parallel) PARALLEL="$2"; shift 2 ;;
    --no-build) BUILD=0; shift ;;
    --) shift; EXTRA=("$@"); break ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) NAMES+=("$1"); shift ;;
  esac
done

LIMIT=()
[ -n "$TIME" ] && LIMIT+=(-max_total_time="$TIME")
[ -n "$RUNS" ] && LIMIT+=(-runs="$RUNS")
[ ${#LIMIT[@]} -eq 0 ] && LIMIT=(-max_total_time=60)

FUZZ_DIR="$ROOT/tests/fuzz"
if [ ${#NAMES[@]} -eq 0 ]; then
  for dir in "$FUZZ_DIR"/corpus/*/; do NAMES+=("$(basename "$dir")"); done
fi

if [ "$BUILD" = 1 ]; then
  bash "$ROOT/scripts/setup.sh" --fuzz
  if [ -f "$BUILD_DIR/build.ninja" ] && ! grep -q '^VTT_FUZZ:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
    # A folder first configured by scripts/test.sh --asan: turn the targets on
    # (everything is built again, with the coverage instrumentation).
    cmake -S "$ROOT" -B "$BUILD_DIR" -DVTT_FUZZ=ON >/dev/null
  fi
  VTT_BUILD_TARGETS="${NAMES[*]/#/fuzz_}" \
    vtt_build "${VTT_SANITIZED_CMAKE_ARGS[@]}" -DVTT_SANITIZE=address -DVTT_FUZZ=ON
fi

OUT="$BUILD_DIR/fuzz"
mkdir -p "$OUT/logs" "$OUT/findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local name=$1 dict=() work="$OUT/work/$1" findings="$OUT/findings/$1"
  mkdir -p "$work" "$findings"
  [ -f "$FUZZ_DIR/dictionaries/$name.dict" ] && dict=(-dict="$FUZZ_DIR/dictionaries/$name.dict")
  # -close_fd_mask=1: the readers' log lines go to stdout and would drown the
  # fuzzer's own report.
  nice -n 10 "$BUILD_DIR/fuzz/fuzz_$name" "${LIMIT[@]}" "${dict[@]}" \
    -max_len=16384 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -close_fd_mask=1 \
    -print_final_stats=1 -artifact_prefix="$findings/" ${EXTRA[@]+"${EXTRA[@]}"} \
    "$work" "$FUZZ_DIR/corpus/$name" >"$OUT/logs/$name.log" 2>&1 || true
}

running=0
for name in "${NAMES[@]}"; do
  if [ ! -x "$BUILD_DIR/fuzz/fuzz_$name" ]; then
    echo "fuzz.sh: no target $name" >&2
    exit 2
  fi
  echo "fuzz.sh: running $name"
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$PARALLEL" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-20s %12s %8s %8s %9s\n' target executions cov ft findings
for name in "${NAMES[@]}"; do
  log="$OUT/logs/$name.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # -fork=N prints no final statistics: the last status line counts.
  [ -z "$execs" ] && execs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$OUT/findings/$name" -type f | wc -l)
  printf '%-20s %12s %8s %8s %9s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$found"
  if [ "$found" -gt 0 ] || [ -z "$execs" ]; then status=1; fi
done
echo "fuzz.sh: logs in $OUT/logs, findings in $OUT/findings"
exit $status
