#!/usr/bin/env bash
# A private KDE Plasma desktop for the plasma suite, from Debian 12's
# packages: kwin_wayland on its virtual back end (OpenGL compositing on
# llvmpipe, which KWin's screenshot effect needs) with XWayland, KWin's own
# kglobalaccel, kded5 (the StatusNotifierWatcher), plasmashell's panel and
# tray, xdg-desktop-portal with KDE's back end (and only that), a session bus
# with an unlocked keyring, all run as an unprivileged user, as desktop.sh
# runs sway.
#
#   plasma-desktop.sh start DIR    brings the desktop up in DIR and returns
#                                  once it is ready; DIR/env then holds the
#                                  environment of programs on it, DIR/log the
#                                  logs of its daemons
#   plasma-desktop.sh stop DIR     ends everything started on it
#   plasma-desktop.sh run DIR CMD  runs CMD as the desktop's user on it
#
# Options, from the environment of "start":
#   VTT_PLASMA_SIZE       the virtual output, WxH (default 1280x800)
#   VTT_PLASMA_COLOUR     the desktop's plain wallpaper colour (#rrggbb)
#   VTT_PLASMA_TOOLS      programs (':' between them) copied to DIR/bin with
#                         desktop entries that ask KWin for its fake input and
#                         screenshot interfaces, as KWin grants them
#   VTT_PLASMA_PICTURES   1 (default): the home has a Pictures folder, as an
#                         ordinary session's has; 0: none
#   VTT_WAYLAND_ENV       KEY=VALUE lines added to the desktop's environment
#   VTT_WAYLAND_OWNER     a process id: the desktop ends when it ends
#
# The packaged kwin_wayland carries a file capability (cap_sys_resource),
# which a process whose bounding set lacks it cannot execute: a plain copy
# runs. KWin's screen locker is off (--no-lockscreen): a locked session takes
# no screenshots. One Wayland desktop runs on a machine at a time: the same
# lock as desktop.sh's, held by a keeper process until the desktop ends.
set -euo pipefail
# The helpers (as_user, keeper, teardown, wait_for, bus_has, stop, run).
source "$(dirname "${BASH_SOURCE[0]}")/desktop.sh"

PLASMA_SIZE="${VTT_PLASMA_SIZE:-1280x800}"

plasma_eval() { # a script of Plasma's shell; what it printed is left in OUTPUT
  bus_call org.kde.plasmashell /PlasmaShell org.kde.PlasmaShell.evaluateScript "string:$1"
}

plasma_has_desktop() { # a desktop containment and a panel, as its scripting counts them
  plasma_eval "print(desktops().length * panels().length)" || return 1
  grep -q '^ *[1-9]' <<<"$OUTPUT" && return 0
  WAIT_REASON="plasmashell counted desktops times panels: ${OUTPUT:-nothing}"
  return 1
}

start_plasma() {
  mkdir -p "$DIR"
  DIR=$(cd "$DIR" && pwd)
  OWNER="${VTT_WAYLAND_OWNER:-$PPID}"
  [ ! -e "$DIR/env" ] || fail "a desktop already runs in $DIR"
  if [ "$(id -u)" -eq 0 ]; then
    id -u "$USER_NAME" >/dev/null 2>&1 ||
      useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$USER_NAME" ||
      id -u "$USER_NAME" >/dev/null 2>&1 || fail "could not make the user $USER_NAME"
  fi
  mkdir -p "$DIR/log" "$DIR/runtime" "$DIR/home/.config" "$DIR/home/.local/share/applications" "$DIR/home/.cache" \
    "$DIR/tmp" "$DIR/portals" "$DIR/bin"
  [ "${VTT_PLASMA_PICTURES:-1}" = 1 ] && mkdir -p "$DIR/home/Pictures"
  chmod 700 "$DIR/runtime"
  cp /usr/bin/kwin_wayland "$DIR/bin/kwin_wayland" || fail "kwin_wayland is not installed"
  # KDE's portal back end and nothing else: another desktop's back ends
  # installed beside it would answer some portals in its place.
  cp /usr/share/xdg-desktop-portal/portals/kde.portal "$DIR/portals/" || fail "xdg-desktop-portal-kde is not installed"
  # The tools, and the desktop entries through which KWin lets them in.
  local tool name tools=()
  IFS=: read -r -a tools <<<"${VTT_PLASMA_TOOLS:-}"
  for tool in "${tools[@]}"; do
    name=$(basename "$tool")
    cp "$tool" "$DIR/bin/$name"
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nNoDisplay=true\n%s\n%s\n' "$name" "$DIR/bin/$name" \
      "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input" \
      "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2" >"$DIR/home/.local/share/applications/$name.desktop"
  done
  printf '#!/bin/sh\nenv > "%s/kwin.env.part" && mv "%s/kwin.env.part" "%s/kwin.env"\nexec sleep infinity\n' \
    "$DIR" "$DIR" "$DIR" >"$DIR/bin/session-child"
  chmod 755 "$DIR/bin"/*
  hand_over_and_lock

  ENVIRONMENT=(
    "VTT_WAYLAND_DESKTOP=$DIR" "PATH=/usr/local/bin:/usr/bin:/bin"
    "HOME=$DIR/home" "XDG_CONFIG_HOME=$DIR/home/.config" "XDG_DATA_HOME=$DIR/home/.local/share"
    "XDG_CACHE_HOME=$DIR/home/.cache" "TMPDIR=$DIR/tmp" "LANG=C.UTF-8"
    "XDG_CURRENT_DESKTOP=KDE" "XDG_SESSION_DESKTOP=KDE" "XDG_SESSION_TYPE=wayland"
    "KDE_FULL_SESSION=true" "KDE_SESSION_VERSION=5"
    "XDG_RUNTIME_DIR=$DIR/runtime" "XDG_DESKTOP_PORTAL_DIR=$DIR/portals"
  )
  if [ -n "${VTT_WAYLAND_ENV:-}" ]; then
    local extra
    while IFS= read -r extra; do [ -n "$extra" ] && ENVIRONMENT+=("$extra"); done <<<"$VTT_WAYLAND_ENV"
  fi
  if ! as_user unshare --user --map-root-user true >/dev/null 2>&1; then
    ENVIRONMENT+=("QTWEBENGINE_DISABLE_SANDBOX=1")
    echo "plasma-desktop.sh: user namespaces are not available to $USER_NAME: the web engine's sandbox is off" |
      tee -a "$DIR/log/desktop.log" >&2
  fi

  local bus
  bus=$(as_user VTT_KEYRING_PASSWORD=vtt-wayland bash -c "$(cat "$KEYRING_SH")"$'\n''vtt_start_keyring && echo "$DBUS_SESSION_BUS_ADDRESS"' \
          </dev/null 2>>"$DIR/log/keyring.log") || fail "the keyring did not start: $(cat "$DIR/log/keyring.log")"
  ENVIRONMENT+=("DBUS_SESSION_BUS_ADDRESS=$bus")

  # The desktop entries above are read into KDE's service cache before
  # KWin looks there.
  as_user kbuildsycoca5 --noincremental </dev/null >"$DIR/log/kbuildsycoca.log" 2>&1 || fail "kbuildsycoca5 failed"
  as_user exec env KWIN_COMPOSE=O2 "$DIR/bin/kwin_wayland" --virtual --xwayland --no-lockscreen \
    --width "${PLASMA_SIZE%x*}" --height "${PLASMA_SIZE#*x}" --socket wayland-vtt "$DIR/bin/session-child" \
    </dev/null >"$DIR/log/kwin.log" 2>&1 &
  local kwin=$!
  wait_for --process "$kwin" "$WAIT" "KWin" test -s "$DIR/kwin.env"
  local key line
  for key in WAYLAND_DISPLAY DISPLAY; do
    line=$(grep "^$key=" "$DIR/kwin.env" || true)
    [ -n "$line" ] && ENVIRONMENT+=("$line")
  done
  grep -q '^DISPLAY=:' "$DIR/kwin.env" || fail "KWin gave no X display"
  wait_for --process "$kwin" "$WAIT" "XWayland" bounded xdpyinfo
  wait_for --process "$kwin" "$WAIT" "kglobalaccel" bus_has org.kde.kglobalaccel

  as_user dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP \
    XDG_SESSION_TYPE XDG_RUNTIME_DIR XDG_DESKTOP_PORTAL_DIR KDE_FULL_SESSION KDE_SESSION_VERSION ||
    fail "the activation environment was refused"

  as_user exec env QT_QPA_PLATFORM=wayland kded5 </dev/null >"$DIR/log/kded5.log" 2>&1 &
  wait_for --process $! "$WAIT" "kded5's StatusNotifierWatcher" bus_has org.kde.StatusNotifierWatcher
  as_user exec env QT_QPA_PLATFORM=wayland plasmashell --no-respawn </dev/null >"$DIR/log/plasmashell.log" 2>&1 &
  local shell=$!
  # Its scripting answers before it has made the desktop's containment
  # (on a busy machine seconds before): the wallpaper waits for that.
  wait_for --process "$shell" "$WAIT" "plasmashell's desktop and panel" plasma_has_desktop
  if [ -n "${VTT_PLASMA_COLOUR:-}" ]; then
    plasma_eval "var all = desktops(); for (var i = 0; i < all.length; ++i) {
      all[i].wallpaperPlugin = 'org.kde.color';
      all[i].currentConfigGroup = ['Wallpaper', 'org.kde.color', 'General'];
      all[i].writeConfig('Color', '$VTT_PLASMA_COLOUR'); }" >/dev/null || fail "plasmashell took no wallpaper"
    plasma_eval "print(desktops()[0].wallpaperPlugin)" && grep -q 'org.kde.color' <<<"$OUTPUT" ||
      fail "plasmashell kept its own wallpaper"
  fi

  as_user dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.PermissionStore \
    /org/freedesktop/impl/portal/PermissionStore org.freedesktop.impl.portal.PermissionStore.SetPermission \
    string:screenshot boolean:true string:screenshot string: array:string:yes >/dev/null ||
    fail "the permission store refused the screenshot grant"
  as_user exec env QT_QPA_PLATFORM=wayland QT_LOGGING_RULES="xdp-kde*=true" \
    /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde </dev/null >"$DIR/log/portal-kde.log" 2>&1 &
  wait_for --process $! "$WAIT" "KDE's portal back end" bus_has org.freedesktop.impl.portal.desktop.kde
  as_user exec /usr/libexec/xdg-desktop-portal --verbose </dev/null >"$DIR/log/portal.log" 2>&1 &
  wait_for --process $! "$WAIT" "xdg-desktop-portal" bus_has org.freedesktop.portal.Desktop

  printf '%s\n' "${ENVIRONMENT[@]}" >"$DIR/env.part"
  mv "$DIR/env.part" "$DIR/env"
  chmod 644 "$DIR/env"
}

fail() { echo "plasma-desktop.sh: $*" >&2; exit 1; }

command=${1:-}; DIR=${2:-}
[ -n "$command" ] && [ -n "$DIR" ] || { sed -n '2,31p' "$0" >&2; exit 2; }
case "$command" in
  start) trap 'status=$?; [ $status -eq 0 ] || stop' EXIT; start_plasma ;;
  stop) stop ;;
  run) shift 2; DIR=$(cd "$DIR" && pwd); load_environment; as_user exec "$@" ;;
  *) echo "plasma-desktop.sh: unknown command $command" >&2; exit 2 ;;
esac
