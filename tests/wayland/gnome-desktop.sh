#!/usr/bin/env bash
# A private GNOME desktop for the gnome suite: GNOME Shell headless on
# Wayland (one virtual monitor) with XWayland, a private system bus (empty:
# the shell only needs one to exist) and a session bus with an unlocked
# keyring, gnome-settings-daemon's media keys with a custom keybinding,
# xdg-desktop-portal with GNOME's back ends (and only those), all run as an
# unprivileged user, as desktop.sh runs sway. GNOME shows no status area.
#
#   gnome-desktop.sh start DIR    brings the desktop up in DIR and returns once
#                                 it is ready; DIR/env then holds the
#                                 environment of programs on it, DIR/log the
#                                 logs of its daemons
#   gnome-desktop.sh stop DIR     ends everything started on it
#   gnome-desktop.sh run DIR CMD  runs CMD as the desktop's user on it
#
# Options, from the environment of "start":
#   VTT_GNOME_SIZE        the virtual monitor, WxH (default 1280x800)
#   VTT_WAYLAND_WALLPAPERS a picture for the monitor (its size in pixels)
#   VTT_WAYLAND_APP       the executable the custom keybinding Ctrl+Super+M
#                         runs with --capture; readable by the user
#   VTT_WAYLAND_ENV       KEY=VALUE lines added to the desktop's environment
#   VTT_WAYLAND_OWNER     a process id: the desktop ends when it ends
#
# One Wayland desktop runs on a machine at a time: the same lock as
# desktop.sh's, held by a keeper process until the desktop ends.
set -euo pipefail
# The helpers (as_user, keeper, teardown, wait_for, bus_has, stop, run).
source "$(dirname "${BASH_SOURCE[0]}")/desktop.sh"

GNOME_SIZE="${VTT_GNOME_SIZE:-1280x800}"
KEYBINDINGS=org.gnome.settings-daemon.plugins.media-keys
KEYBINDING_PATH=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/vtt-capture/

gsettings_set() { # schema[:path] key value
  as_user gsettings set "$@" || fail "gsettings refused $*"
}

# The shell's name is taken before the compositor starts; its object answers
# once the shell's start-up script has run and its main loop turns.
shell_answers() {
  bus_call org.gnome.Shell /org/gnome/Shell org.freedesktop.DBus.Properties.Get string:org.gnome.Shell string:ShellVersion
}

# GNOME Shell 43 starts ibus-daemon (at its start and again once XWayland is
# up) through GLib's spawn with a child-setup function written in
# JavaScript, which the forked child runs before its exec. When another of
# the shell's threads held GObject's type lock at the fork, the child waits
# for that lock for ever (it has no other thread to give it back), and the
# shell waits for the child's report: its main loop stops, it answers nothing
# on the bus and XWayland's first round trip to it never returns. A busy
# machine makes that likely (2 of about 60 starts on two busy cores). Such a
# child is the shell's own image, with one thread, in a futex: it can never go
# on, and ending it lets the shell go on as if ibus-daemon had started and
# gone. The keeper looks for it every half second while the desktop lives.
release_stuck_forks() {
  local shell child
  shell=$(cat "$DIR/gnome-shell.pid" 2>/dev/null) || return 0
  for child in $(cat /proc/"$shell"/task/*/children 2>/dev/null); do
    if [ "/proc/$child/exe" -ef "/proc/$shell/exe" ] && [ "$(ls "/proc/$child/task" 2>/dev/null | wc -l)" = 1 ] &&
       [[ "$(cat "/proc/$child/wchan" 2>/dev/null)" == *futex* ]]; then
      # Seen twice, half a second apart: not a fork on its way to its exec.
      if [ "${STUCK_FORK:-}" = "$child" ]; then
        kill -KILL "$child" 2>/dev/null &&
          echo "gnome-desktop.sh: $(date +%T) ended pid $child, GNOME Shell's fork stuck in a futex before its exec" \
            "(the shell, pid $shell, waited for it)" >>"$DIR/log/desktop.log"
        STUCK_FORK=""
      else
        STUCK_FORK=$child
      fi
    fi
  done
}

start_gnome() {
  mkdir -p "$DIR"
  DIR=$(cd "$DIR" && pwd)
  OWNER="${VTT_WAYLAND_OWNER:-$PPID}"
  [ ! -e "$DIR/env" ] || fail "a desktop already runs in $DIR"
  if [ "$(id -u)" -eq 0 ]; then
    id -u "$USER_NAME" >/dev/null 2>&1 ||
      useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$USER_NAME" ||
      id -u "$USER_NAME" >/dev/null 2>&1 || fail "could not make the user $USER_NAME"
  fi
  mkdir -p "$DIR/log" "$DIR/runtime" "$DIR/home/.config" "$DIR/home/.local/share" "$DIR/home/.cache" "$DIR/tmp" \
    "$DIR/portals" "$DIR/home/.local/share/gnome-shell"
  # The shell's one-time notice that it cannot lock the screen without its
  # display manager, as if shown before: only the application's notices come.
  touch "$DIR/home/.local/share/gnome-shell/lock-warning-shown"
  chmod 700 "$DIR/runtime"
  # GNOME's own portal back ends and nothing else: without a folder of its
  # own the front end would take another desktop's GlobalShortcuts back end.
  local portal
  for portal in gnome gtk gnome-shell gnome-keyring; do
    [ -f "/usr/share/xdg-desktop-portal/portals/$portal.portal" ] &&
      cp "/usr/share/xdg-desktop-portal/portals/$portal.portal" "$DIR/portals/"
  done
  [ -f "$DIR/portals/gnome.portal" ] || fail "xdg-desktop-portal-gnome is not installed"
  KEEPER_GUARD=release_stuck_forks
  hand_over_and_lock

  ENVIRONMENT=(
    "VTT_WAYLAND_DESKTOP=$DIR" "PATH=/usr/local/bin:/usr/bin:/bin"
    "HOME=$DIR/home" "XDG_CONFIG_HOME=$DIR/home/.config" "XDG_DATA_HOME=$DIR/home/.local/share"
    "XDG_CACHE_HOME=$DIR/home/.cache" "TMPDIR=$DIR/tmp" "LANG=C.UTF-8"
    "XDG_CURRENT_DESKTOP=GNOME" "XDG_SESSION_DESKTOP=gnome" "XDG_SESSION_TYPE=wayland"
    "XDG_RUNTIME_DIR=$DIR/runtime" "XDG_DESKTOP_PORTAL_DIR=$DIR/portals"
    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=$DIR/runtime/system_bus_socket"
  )
  if [ -n "${VTT_WAYLAND_ENV:-}" ]; then
    local extra
    while IFS= read -r extra; do [ -n "$extra" ] && ENVIRONMENT+=("$extra"); done <<<"$VTT_WAYLAND_ENV"
  fi
  if ! as_user unshare --user --map-root-user true >/dev/null 2>&1; then
    ENVIRONMENT+=("QTWEBENGINE_DISABLE_SANDBOX=1")
    echo "gnome-desktop.sh: user namespaces are not available to $USER_NAME: the web engine's sandbox is off" |
      tee -a "$DIR/log/desktop.log" >&2
  fi

  # An empty system bus: the shell asks it for logind and goes on without.
  cat >"$DIR/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$DIR/runtime/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  [ "$(id -u)" -eq 0 ] && chown "$USER_NAME:$USER_NAME" "$DIR/system-bus.conf"
  as_user dbus-daemon --config-file="$DIR/system-bus.conf" --nofork </dev/null >"$DIR/log/system-bus.log" 2>&1 &
  wait_for "$WAIT" "the system bus" test -S "$DIR/runtime/system_bus_socket"

  local bus
  bus=$(as_user VTT_KEYRING_PASSWORD=vtt-wayland bash -c "$(cat "$KEYRING_SH")"$'\n''vtt_start_keyring && echo "$DBUS_SESSION_BUS_ADDRESS"' \
          </dev/null 2>>"$DIR/log/keyring.log") || fail "the keyring did not start: $(cat "$DIR/log/keyring.log")"
  ENVIRONMENT+=("DBUS_SESSION_BUS_ADDRESS=$bus")

  # Settings before the shell reads them: the known picture as the
  # background, no animations, and the capture command as a custom
  # keybinding of the media keys, as the README tells GNOME users.
  if [ -n "${VTT_WAYLAND_WALLPAPERS:-}" ]; then
    local picture="${VTT_WAYLAND_WALLPAPERS%%:*}"
    gsettings_set org.gnome.desktop.background picture-uri "file://$picture"
    gsettings_set org.gnome.desktop.background picture-uri-dark "file://$picture"
    gsettings_set org.gnome.desktop.background picture-options stretched
  fi
  gsettings_set org.gnome.desktop.interface enable-animations false
  gsettings_set org.gnome.shell welcome-dialog-last-shown-version "'99'"
  if [ -n "${VTT_WAYLAND_APP:-}" ]; then
    gsettings_set "$KEYBINDINGS" custom-keybindings "['$KEYBINDING_PATH']"
    gsettings_set "$KEYBINDINGS.custom-keybinding:$KEYBINDING_PATH" name "Capture a screen region"
    gsettings_set "$KEYBINDINGS.custom-keybinding:$KEYBINDING_PATH" command "$VTT_WAYLAND_APP --capture"
    gsettings_set "$KEYBINDINGS.custom-keybinding:$KEYBINDING_PATH" binding "<Primary><Super>m"
  fi

  as_user exec gnome-shell --headless --wayland --virtual-monitor "$GNOME_SIZE" --wayland-display=wayland-vtt \
    </dev/null >"$DIR/log/gnome-shell.log" 2>&1 &
  local shell=$!
  echo "$shell" >"$DIR/gnome-shell.pid"
  wait_for --process "$shell" "$WAIT" "GNOME Shell" shell_answers
  ENVIRONMENT+=("WAYLAND_DISPLAY=wayland-vtt")
  # The shell starts XWayland and writes its display and cookie.
  local display auth
  wait_for --process "$shell" "$WAIT" "XWayland's display" grep -q "Using public X11 display" "$DIR/log/gnome-shell.log"
  display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$DIR/log/gnome-shell.log" | head -1)
  auth=$(ls "$DIR"/runtime/.mutter-Xwaylandauth.* 2>/dev/null | head -1)
  [ -n "$display" ] && [ -n "$auth" ] || fail "no X display or cookie from the shell"
  ENVIRONMENT+=("DISPLAY=$display" "XAUTHORITY=$auth")
  wait_for --process "$shell" "$WAIT" "XWayland" bounded xdpyinfo

  as_user dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP \
    XDG_SESSION_DESKTOP XDG_SESSION_TYPE XDG_RUNTIME_DIR XDG_DESKTOP_PORTAL_DIR DBUS_SYSTEM_BUS_ADDRESS ||
    fail "the activation environment was refused"

  as_user pipewire </dev/null >"$DIR/log/pipewire.log" 2>&1 &
  wait_for "$WAIT" "PipeWire" test -S "$DIR/runtime/pipewire-0"
  as_user exec /usr/libexec/gsd-media-keys </dev/null >"$DIR/log/gsd-media-keys.log" 2>&1 &
  wait_for --process $! "$WAIT" "the media keys" bus_has org.gnome.SettingsDaemon.MediaKeys

  as_user dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.PermissionStore \
    /org/freedesktop/impl/portal/PermissionStore org.freedesktop.impl.portal.PermissionStore.SetPermission \
    string:screenshot boolean:true string:screenshot string: array:string:yes >/dev/null ||
    fail "the permission store refused the screenshot grant"
  as_user exec /usr/libexec/xdg-desktop-portal --verbose </dev/null >"$DIR/log/portal.log" 2>&1 &
  wait_for --process $! "$WAIT" "xdg-desktop-portal" bus_has org.freedesktop.portal.Desktop
  wait_for --process "$shell" "$WAIT" "the shell's notifications" bus_has org.freedesktop.Notifications

  printf '%s\n' "${ENVIRONMENT[@]}" >"$DIR/env.part"
  mv "$DIR/env.part" "$DIR/env"
  chmod 644 "$DIR/env"
}

fail() { echo "gnome-desktop.sh: $*" >&2; exit 1; }

# Sourced (by its test), only the functions above are defined.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0
command=${1:-}; DIR=${2:-}
[ -n "$command" ] && [ -n "$DIR" ] || { sed -n '2,24p' "$0" >&2; exit 2; }
case "$command" in
  start) trap 'status=$?; [ $status -eq 0 ] || stop' EXIT; start_gnome ;;
  stop) stop ;;
  run) shift 2; DIR=$(cd "$DIR" && pwd); load_environment; as_user exec "$@" ;;
  *) echo "gnome-desktop.sh: unknown command $command" >&2; exit 2 ;;
esac
