# Shared by run.sh and test.sh: configure and build in ./build.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${VTT_BUILD_DIR:-$ROOT/build}"
JOBS="${VTT_JOBS:-$(nproc)}"
# Cache hits across checkouts in different folders (CI clones afresh).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

vtt_build() {
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    # -O1 without debug information keeps a clean build short on small machines.
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" "$@"
  fi
  # VTT_BUILD_TARGETS (space separated) builds only those targets.
  local targets=()
  [ -n "${VTT_BUILD_TARGETS:-}" ] && read -r -a targets <<<"$VTT_BUILD_TARGETS"
  cmake --build "$BUILD_DIR" --parallel "${VTT_JOBS:-$JOBS}" ${targets[@]+--target "${targets[@]}"}
}

# The sanitized builds (scripts/test.sh --asan/--tsan, scripts/fuzz.sh) are
# made with clang in folders of their own; the line tables name the lines in
# the sanitizers' reports.
VTT_SANITIZED_CMAKE_ARGS=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVTT_BUILD_BENCH=OFF
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG")
