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
  cmake --build "$BUILD_DIR" --parallel "${VTT_JOBS:-$JOBS}"
}
