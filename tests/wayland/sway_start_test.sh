#!/usr/bin/env bash
# The sway desktop's start when its first X server never reports to sway (it
# runs, holds the display's sockets and answers nothing): the desktop comes
# up all the same on a second compositor with a working X server, its log
# says what happened, and nothing of the first compositor is left.
#   sway_start_test.sh DESKTOP_SH
set -u
DESKTOP_SH=$1
# Its helpers (desktop_pids).
source "$DESKTOP_SH"
set +e
failures=0
check() { # description, condition...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

DIR=$(mktemp -d /tmp/vtt-sway-start-XXXXXX)
chmod 755 "$DIR"
trap 'bash "$DESKTOP_SH" stop "$DIR" >/dev/null 2>&1; rm -rf "$DIR"' EXIT
# The X server wlroots starts (WLR_XWAYLAND): on the first start a program
# named Xwayland that only sleeps, on the next the real one.
mkdir -p "$DIR/bin"
cp "$(command -v sleep)" "$DIR/bin/Xwayland"
cat >"$DIR/bin/first-x-server-stuck" <<EOF
#!/bin/sh
if mkdir "$DIR/tmp/first-x-server" 2>/dev/null; then exec "$DIR/bin/Xwayland" 3600; fi
exec Xwayland "\$@"
EOF
chmod 755 "$DIR/bin" "$DIR/bin/Xwayland" "$DIR/bin/first-x-server-stuck"

started=0
VTT_WAYLAND_ENV="WLR_XWAYLAND=$DIR/bin/first-x-server-stuck" VTT_WAYLAND_XWAYLAND_WAIT=3 VTT_WAYLAND_OWNER=$$ \
  bash "$DESKTOP_SH" start "$DIR" >"$DIR/start.out" 2>&1 && started=1
check "the desktop starts: $(cat "$DIR/start.out")" [ "$started" = 1 ]
check "its log says the first X server did not come and sway started again" \
  grep -q "XWayland did not come within 3s: xdpyinfo did not answer .*the X server pid [0-9]* (Xwayland).*sway starts again" \
  "$DIR/log/desktop.log"
check "the first compositor's log is kept" [ -s "$DIR/log/sway-first.log" ]
x_answers() { bash "$DESKTOP_SH" run "$DIR" timeout 10 xdpyinfo >/dev/null 2>&1; }
check "the second X server answers" x_answers
names="$(grep -c '^DISPLAY=' "$DIR/env") $(grep -c '^WAYLAND_DISPLAY=' "$DIR/env")"
check "the desktop's environment names one display and one compositor ($names)" [ "$names" = "1 1" ]
stuck=0 compositors=0
for pid in $(desktop_pids); do
  case "$(cat "/proc/$pid/comm" 2>/dev/null)" in
    Xwayland) [ "$(readlink "/proc/$pid/exe")" = "$DIR/bin/Xwayland" ] && stuck=$((stuck + 1)) ;;
    sway) compositors=$((compositors + 1)) ;;
  esac
done
check "the stuck X server is gone" [ "$stuck" = 0 ]
check "one compositor runs ($compositors)" [ "$compositors" = 1 ]

echo "$failures failed"
[ "$failures" -eq 0 ]
