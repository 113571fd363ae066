#!/usr/bin/env bash
# Builds everything and runs every test suite through ctest.
#   scripts/test.sh                 all suites
#   scripts/test.sh -L platform     only the suites with that label (ctest options pass through)
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash "$ROOT/scripts/setup.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
vtt_build

cleanup() {
  local pids
  pids=$(jobs -p) || true
  [ -n "$pids" ] && kill $pids 2>/dev/null || true
  [ -n "${VTT_DBUS_PID:-}" ] && kill "$VTT_DBUS_PID" 2>/dev/null || true
}
trap cleanup EXIT

# An X server for the x11 and e2e suites.
start_x() {
  local n
  for n in $(seq 91 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1600x1000x24 +extension RANDR -nolisten tcp >/dev/null 2>&1 &
  export DISPLAY=":$n"
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && return 0
    sleep 0.05
  done
  echo "test.sh: Xvfb did not start" >&2
  return 1
}

# A private session bus with an unlocked keyring for the keyring suites.
start_keyring() {
  eval "$(dbus-launch --sh-syntax)"
  export VTT_DBUS_PID="$DBUS_SESSION_BUS_PID"
  local keyring_home
  keyring_home=$(mktemp -d)
  export VTT_KEYRING_HOME="$keyring_home"
  echo -n "vtt-test" | XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 || true
}

start_x
start_keyring

cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$JOBS" "$@"
