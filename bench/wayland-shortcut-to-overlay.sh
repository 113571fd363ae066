#!/usr/bin/env bash
# The desktop's capture shortcut to the selection overlay on a Wayland desktop
# (tests/wayland/desktop.sh: headless sway with XWayland, the screenshot
# portal), beside flameshot's "flameshot gui" on the same desktop, the same
# portal and the same permission entry, in one run. Each press goes through
# the compositor (wtype) to a binding of its own: Ctrl+Super+M runs
# "vantrel-troving-tool --capture", Ctrl+Super+F "flameshot gui"; both
# programs already run (the application signed in, flameshot's daemon).
# One clock times both: from the press to the compositor's new-window event
# for the program's window, read from its IPC (bench/window_event_probe.c).
#   bench/wayland-shortcut-to-overlay.sh [runs]      (default 10; goal: ratio < 0.5)
# Needs a built tree (scripts/test.sh or scripts/run.sh builds it).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${VTT_BUILD_DIR:-$ROOT/build}"
APP="$BUILD_DIR/bin/vantrel-troving-tool"
RUNS="${1:-10}"
[ -x "$APP" ] || { echo "wayland-shortcut-to-overlay: $APP is not built" >&2; exit 1; }
bash "$ROOT/scripts/setup.sh" --bench >&2
DESKTOP="$ROOT/tests/wayland/desktop.sh"
WORK=$(mktemp -d)
chmod 755 "$WORK" # the desktop's user reaches its folder through it
trap '"$DESKTOP" stop "$WORK/desktop" || true; rm -rf "$WORK"' EXIT

# The desktop's user reads the application, its resources and the probe
# from the desktop's folder.
mkdir -p "$WORK/desktop/app"
cp "$APP" "$WORK/desktop/app/"
cp -rL "$BUILD_DIR/bin/resources" "$WORK/desktop/app/resources"
cc -O2 -o "$WORK/desktop/app/window_event_probe" "$ROOT/bench/window_event_probe.c"
VTT_WAYLAND_APP="$WORK/desktop/app/vantrel-troving-tool" \
VTT_WAYLAND_ENV="VTT_RESOURCES_DIR=$WORK/desktop/app/resources" \
VTT_WAYLAND_SWAY_CONFIG="bindsym Ctrl+Mod4+f exec flameshot gui" \
  "$DESKTOP" start "$WORK/desktop"
on_desktop() { "$DESKTOP" run "$WORK/desktop" "$@"; }

# Signed in from an earlier run; the service is not needed for the overlay.
printf %s bench-token | on_desktop secret-tool store --label=vtt service com.vantrel.troving-tool \
  account accessToken xdg:schema vtt.GenericPassword
"$DESKTOP" run "$WORK/desktop" "$WORK/desktop/app/vantrel-troving-tool" >"$WORK/app.log" 2>&1 &
on_desktop flameshot >"$WORK/flameshot.log" 2>&1 &
items() {
  on_desktop dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems |
    grep -o '/StatusNotifierItem' | wc -l || true
}
# Both status items in the bar's tray: both programs are up.
for _ in $(seq 1 600); do [ "$(items)" -ge 2 ] && break; sleep 0.1; done
[ "$(items)" -ge 2 ] || { echo "wayland-shortcut-to-overlay: the programs did not come up" >&2; cat "$WORK/app.log" >&2; exit 1; }

PROBE="$WORK/desktop/app/window_event_probe"
press() { echo "wtype -M ctrl -M logo $1 -m logo -m ctrl"; }
measure() { # one run: label, match key, match value, key
  local out
  # shellcheck disable=SC2046
  # Closed through the compositor: flameshot's native window has no keyboard
  # focus until clicked, so Escape would not reach it.
  out=$(on_desktop "$PROBE" "$2" "$3" -- $(press "$4") -- swaymsg -q "[$2=\"$3\"] kill" || true)
  echo "${out%%$'\n'*}"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
summary() { # label, times...
  local label=$1; shift
  local sorted
  sorted=($(printf '%s\n' "$@" | sort -n))
  echo "$label: median $(median "$@") ms, min ${sorted[0]} ms, max ${sorted[-1]} ms over $# runs"
}

# The signed-in flow takes its routes a moment after the icon shows: the
# first press that brings the overlay up opens the runs.
# The overlay is known by its X class (the application runs on XWayland).
OURS_CLASS="Vantrel Troving Tool"
for _ in $(seq 1 20); do
  first=$(measure ours class "$OURS_CLASS" m)
  [[ $first =~ ^[0-9.]+$ ]] && break
done
ours=() peer=()
for run in $(seq 1 "$RUNS"); do
  t=$(measure ours class "$OURS_CLASS" m); [[ $t =~ ^[0-9.]+$ ]] && ours+=("$t") || echo "ours run $run: $t" >&2
  t=$(measure flameshot app_id flameshot f); [[ $t =~ ^[0-9.]+$ ]] && peer+=("$t") || echo "flameshot run $run: $t" >&2
done
[ ${#ours[@]} -gt 0 ] && [ ${#peer[@]} -gt 0 ] || { echo "wayland-shortcut-to-overlay: no measurement" >&2; exit 1; }
summary "capture shortcut to selection overlay (sway, XWayland, screenshot portal)" "${ours[@]}"
summary "flameshot gui to its overlay (same desktop and portal)" "${peer[@]}"
awk -v a="$(median "${ours[@]}")" -v b="$(median "${peer[@]}")" \
  'BEGIN { printf "ratio ours / flameshot: %.2f (goal < 0.5)\n", a / b }'
