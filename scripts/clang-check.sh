#!/usr/bin/env bash
# Compiles every source that the sanitized builds (scripts/test.sh --asan,
# scripts/fuzz.sh) compile with their compiler, Debian 12's clang 14, for its
# errors only: no code is generated and nothing is linked or run. The normal
# build uses GCC, which accepts some code that clang rejects.
#   scripts/clang-check.sh      in build-clang-check/ (VTT_CLANG_CHECK_DIR);
#                               the test run has it as its entry clang_check
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$ROOT/scripts/setup.sh"
dir="${VTT_CLANG_CHECK_DIR:-$ROOT/build-clang-check}"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${VTT_SANITIZED_CMAKE_ARGS[@]}" \
    -DVTT_SANITIZE=address -DVTT_SYNTAX_CHECK=ON >/dev/null
fi
# Every object file (the moc runs and precompiled headers they need come
# with them); nothing is linked.
mapfile -t objects < <(ninja -C "$dir" -t targets all | sed -n 's/^\(.*\.o\): CXX_COMPILER.*/\1/p')
echo "clang-check: ${#objects[@]} compile steps with $(clang++ --version | head -1)"
ninja -C "$dir" -j "$JOBS" "${objects[@]}"
echo "clang-check: clang accepts every source"
