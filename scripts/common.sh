# Shared by run.sh and test.sh: configure and build in ./build.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${VTT_BUILD_DIR:-$ROOT/build}"
JOBS="${VTT_JOBS:-$(nproc)}"

vtt_build() {
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  fi
  cmake --build "$BUILD_DIR" --parallel "$JOBS"
}
