#!/usr/bin/env bash
# A private Wayland desktop for the wayland suite and the Wayland benchmark:
# headless sway (pixman renderer, no input devices) with XWayland and
# swaybar's tray, PipeWire, xdg-desktop-portal with its wlr and gtk back ends,
# a private D-Bus session with an unlocked keyring, all run as an
# unprivileged user (sway refuses root).
#
#   desktop.sh start DIR    brings the desktop up in DIR (made if missing) and
#                           returns once it is ready; DIR/env then holds the
#                           environment of programs on it (KEY=VALUE lines),
#                           DIR/log the logs of its daemons
#   desktop.sh stop DIR     ends everything started on it
#   desktop.sh run DIR CMD  runs CMD as the desktop's user on it
#
# Started as root it makes the user VTT_WAYLAND_USER (default vtt-wayland)
# when missing; started as another user it runs as that user. Options, from
# the environment of "start":
#   VTT_WAYLAND_OUTPUTS     1 (default: 1280x800) or 2 (the second, 1600x1000
#                           at scale 2, to its right)
#   VTT_WAYLAND_XWAYLAND    1 (default) or 0 (no X server on the desktop)
#   VTT_WAYLAND_XWAYLAND_WAIT seconds for the X server to answer (20) before
#                           sway is started again, once
#   VTT_WAYLAND_WALLPAPERS  pictures for the outputs, separated by ':' (each
#                           the output's size in pixels); a plain colour else
#   VTT_WAYLAND_APP         the executable the capture binding (Ctrl+Super+M)
#                           runs with --capture; readable by the user
#   VTT_WAYLAND_SWAY_CONFIG more lines for sway's configuration (bindings)
#   VTT_WAYLAND_ENV         KEY=VALUE lines added to the desktop's environment
#                           (the application's resources folder, for one)
#   XDG_DESKTOP_PORTAL_DIR  the portal files xdg-desktop-portal reads (a
#                           folder with a stand-in back end's file); else
#                           DIR/portals with the wlr and gtk back ends' only,
#                           so that another desktop's back ends installed
#                           beside them (KDE's GlobalShortcuts) answer nothing
#   VTT_WAYLAND_OWNER       a process id: the desktop ends when it ends
#                           (default: the caller of "start")
#
# The wlr back end has grim write every screenshot to one fixed file, /tmp/out.png:
# only one desktop runs at a time on a machine (the lock /tmp/vtt-wayland.lock,
# held by a keeper process until the desktop ends), and a stale file from
# another user is removed before sway starts.
set -euo pipefail

LOCK=/tmp/vtt-wayland.lock
SHOT=/tmp/out.png
LOCK_WAIT="${VTT_WAYLAND_LOCK_WAIT:-900}"
WAIT="${VTT_WAYLAND_WAIT:-60}"
# XWayland answers within a second on a quiet machine, within a few on a
# busy one: past this the first compositor's X server is taken as lost.
XWAYLAND_WAIT="${VTT_WAYLAND_XWAYLAND_WAIT:-20}"

fail() { echo "desktop.sh: $*" >&2; exit 1; }

# As the desktop's user, with the desktop's environment when it has one;
# with "exec" first, in place of this shell (the program keeps its pid).
as_user() {
  local how=()
  if [ "$1" = exec ]; then how=(exec); shift; fi
  if [ "$(id -u)" -eq 0 ]; then
    "${how[@]}" setpriv --reuid="$USER_NAME" --regid="$USER_NAME" --init-groups --reset-env -- \
      env "${ENVIRONMENT[@]}" "$@"
  else
    "${how[@]}" env -i "${ENVIRONMENT[@]}" "$@"
  fi
}

load_environment() {
  ENVIRONMENT=()
  [ -f "$DIR/env" ] || return 0
  local line
  while IFS= read -r line; do ENVIRONMENT+=("$line"); done <"$DIR/env"
}

# Processes started on this desktop carry its marker in their environment,
# also those that sway starts and lets go (its exec forks twice).
desktop_pids() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}; pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    if grep -qzxF "VTT_WAYLAND_DESKTOP=$DIR" "$environ" 2>/dev/null; then echo "$pid"; fi
  done
}

teardown() {
  local pids pid
  pids=$(desktop_pids || true)
  [ -n "$pids" ] && kill $pids 2>/dev/null || true
  for _ in $(seq 1 50); do
    pids=$(desktop_pids || true)
    [ -z "$pids" ] && break
    sleep 0.1
  done
  [ -n "$pids" ] && kill -9 $pids 2>/dev/null || true
  rm -f "$SHOT" 2>/dev/null || true
}

# Holds the lock while the owner lives and the desktop is not stopped; then
# ends the desktop and lets the lock go. Every half second it runs the
# function KEEPER_GUARD names, if a desktop's script set one.
keeper() {
  exec 8>"$LOCK"
  if ! flock -w "$LOCK_WAIT" 8; then
    echo "timeout" >"$DIR/lock"
    return
  fi
  echo "held" >"$DIR/lock"
  trap 'teardown; rm -f "$DIR/lock"; exit 0' TERM
  while kill -0 "$OWNER" 2>/dev/null; do
    if [ -n "$KEEPER_GUARD" ]; then "$KEEPER_GUARD" || true; fi
    sleep 0.5 & wait $!
  done
  teardown
  rm -f "$DIR/lock"
}

# Hands DIR to the desktop's user and takes the machine-wide lock of the
# Wayland desktops through the keeper, which holds it until the desktop ends
# (every desktop script that sources this one does so).
hand_over_and_lock() {
  [ "$(id -u)" -eq 0 ] && chown -R "$USER_NAME:$USER_NAME" "$DIR"
  chmod 755 "$DIR"
  as_user test -w "$DIR/tmp" || fail "$USER_NAME cannot reach $DIR (each folder above it must be searchable by it)"

  rm -f "$DIR/lock"
  ( keeper ) </dev/null >>"$DIR/log/keeper.log" 2>&1 &
  echo $! >"$DIR/keeper"
  local deadline=$((SECONDS + LOCK_WAIT + 5))
  until [ -s "$DIR/lock" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the keeper did not report"
    sleep 0.05
  done
  [ "$(cat "$DIR/lock")" = held ] || fail "another Wayland desktop held $LOCK for ${LOCK_WAIT}s"
}

# Waits until the command succeeds, trying it again and again until the
# limit. Each attempt is bounded by what is left of the limit (the commands
# take it from attempt_seconds), so a step that hangs (a bus name whose owner
# does not answer, a server that accepts and says nothing) cannot carry the
# wait past it. A command may leave in WAIT_REASON what its last attempt
# saw; the failure says it, and with --process PID the state of that process
# and of its children.
WAIT_DEADLINE="" WAIT_REASON=""
wait_for() { # [--process PID] seconds, description, command...
  local process=""
  if [ "$1" = --process ]; then process=$2; shift 2; fi
  local limit=$1 what=$2; shift 2
  wait_until "$limit" "$@" ||
    fail "$what did not come within ${limit}s${WAIT_REASON:+: $WAIT_REASON}${process:+; $(process_state "$process")} (logs in $DIR/log)"
}

# The same wait without the failure: false once the limit has passed, with
# what the last attempt saw in WAIT_REASON.
wait_until() { # seconds, command...
  local limit=$1; shift
  WAIT_DEADLINE=$((SECONDS + limit)) WAIT_REASON=""
  until "$@" >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$WAIT_DEADLINE" ]; then
      WAIT_DEADLINE=""
      return 1
    fi
    sleep 0.05
  done
  WAIT_DEADLINE=""
}

# The seconds the current attempt of wait_for may take: what is left of its
# limit, at least one; outside a wait, D-Bus's own default of 25.
attempt_seconds() {
  if [ -z "$WAIT_DEADLINE" ]; then echo 25; return; fi
  local left=$((WAIT_DEADLINE - SECONDS))
  echo $((left < 1 ? 1 : left))
}

# A program of the desktop's user, ended when the attempt's time is up; its
# output (with its errors) is left in OUTPUT.
OUTPUT=""
bounded() {
  local seconds status=0
  seconds=$(attempt_seconds)
  OUTPUT=$(as_user timeout -k 1 "$seconds" "$@" 2>&1) || status=$?
  [ "$status" -ne 124 ] || WAIT_REASON="$1 did not answer within ${seconds}s"
  return "$status"
}

# A method call on the session bus, bounded as above, its reply left in
# OUTPUT; a failure leaves in WAIT_REASON whether the name had no owner or
# its owner did not answer.
bus_call() { # destination, path, method, arguments...
  local dest=$1 seconds status=0
  seconds=$(attempt_seconds)
  OUTPUT=$(as_user dbus-send --session --print-reply=literal --reply-timeout=$((seconds * 1000)) "--dest=$@" 2>&1) ||
    status=$?
  [ "$status" -ne 0 ] || return 0
  case "$OUTPUT" in
    *Error.NoReply*) WAIT_REASON="$dest has an owner on the bus, which did not answer within ${seconds}s" ;;
    *Error.ServiceUnknown* | *Error.NameHasNoOwner*) WAIT_REASON="$dest has no owner on the bus" ;;
    *) WAIT_REASON="$dest answered: ${OUTPUT//$'\n'/ }" ;;
  esac
  return "$status"
}

# A process for a failure's message: whether it lives, its state and where
# it waits (from /proc), and the same for each of its children.
process_state() {
  local pid=$1 text child
  text=$(one_process_state "$pid")
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    text+="; its child $(one_process_state "$child")"
  done
  echo "$text"
}

one_process_state() {
  local pid=$1 stat name fields ticks hz
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || { echo "pid $pid has exited"; return; }
  name=${stat#*(}; name=${name%)*}
  read -r -a fields <<<"${stat##*) }"
  # After the name: the state, then (counted from it) utime and stime at 11 and 12.
  ticks=$((fields[11] + fields[12])) hz=$(getconf CLK_TCK)
  echo "pid $pid ($name) state ${fields[0]}, waiting in $(cat "/proc/$pid/wchan" 2>/dev/null || echo '?')," \
    "$((ticks / hz)).$((ticks % hz * 10 / hz)) s of processor time, $(ls "/proc/$pid/task" 2>/dev/null | wc -l) threads"
}

seat_has_keyboard() {
  bounded swaymsg -t get_seats -r && grep -q '"capabilities": *[2367]' <<<"$OUTPUT"
}

bus_has() {
  bus_call org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" || return 1
  [ "$OUTPUT" = "   boolean true" ] && return 0
  WAIT_REASON="$1 has no owner on the bus"
  return 1
}

start() {
  mkdir -p "$DIR"
  DIR=$(cd "$DIR" && pwd)
  OWNER="${VTT_WAYLAND_OWNER:-$PPID}"
  local outputs="${VTT_WAYLAND_OUTPUTS:-1}" xwayland="${VTT_WAYLAND_XWAYLAND:-1}"
  [ ! -e "$DIR/env" ] || fail "a desktop already runs in $DIR"

  if [ "$(id -u)" -eq 0 ]; then
    id -u "$USER_NAME" >/dev/null 2>&1 ||
      useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$USER_NAME" ||
      id -u "$USER_NAME" >/dev/null 2>&1 || fail "could not make the user $USER_NAME"
  fi
  mkdir -p "$DIR/log" "$DIR/runtime" "$DIR/home/.config" "$DIR/home/.local/share" "$DIR/home/.cache" "$DIR/tmp"
  chmod 700 "$DIR/runtime"
  local portals="${XDG_DESKTOP_PORTAL_DIR:-}" portal
  if [ -z "$portals" ]; then
    portals="$DIR/portals"
    mkdir -p "$portals"
    for portal in wlr gtk; do
      cp "/usr/share/xdg-desktop-portal/portals/$portal.portal" "$portals/" || fail "xdg-desktop-portal-$portal is not installed"
    done
  fi
  hand_over_and_lock
  rm -f "$SHOT" || fail "a stale $SHOT could not be removed"

  ENVIRONMENT=(
    "VTT_WAYLAND_DESKTOP=$DIR" "PATH=/usr/local/bin:/usr/bin:/bin"
    "HOME=$DIR/home" "XDG_CONFIG_HOME=$DIR/home/.config" "XDG_DATA_HOME=$DIR/home/.local/share"
    "XDG_CACHE_HOME=$DIR/home/.cache" "TMPDIR=$DIR/tmp" "LANG=C.UTF-8"
    "XDG_CURRENT_DESKTOP=sway" "XDG_SESSION_TYPE=wayland"
  )
  ENVIRONMENT+=("XDG_DESKTOP_PORTAL_DIR=$portals")
  if [ -n "${VTT_WAYLAND_ENV:-}" ]; then
    local extra
    while IFS= read -r extra; do [ -n "$extra" ] && ENVIRONMENT+=("$extra"); done <<<"$VTT_WAYLAND_ENV"
  fi

  # The web engine's sandbox needs user namespaces; where the user has none
  # it is switched off, and the log says so.
  if ! as_user unshare --user --map-root-user true >/dev/null 2>&1; then
    ENVIRONMENT+=("QTWEBENGINE_DISABLE_SANDBOX=1")
    echo "desktop.sh: user namespaces are not available to $USER_NAME: the web engine's sandbox is off" |
      tee -a "$DIR/log/desktop.log" >&2
  else
    echo "desktop.sh: the web engine runs with its sandbox" >>"$DIR/log/desktop.log"
  fi

  # The session bus and the unlocked keyring (scripts/keyring.sh), as the user.
  local bus
  # The script's text is handed over: the user may not read the checkout.
  bus=$(as_user VTT_KEYRING_PASSWORD=vtt-wayland bash -c "$(cat "$KEYRING_SH")"$'\n''vtt_start_keyring && echo "$DBUS_SESSION_BUS_ADDRESS"' \
          </dev/null 2>>"$DIR/log/keyring.log") || fail "the keyring did not start: $(cat "$DIR/log/keyring.log")"
  ENVIRONMENT+=("DBUS_SESSION_BUS_ADDRESS=$bus")

  # sway: the outputs, the wallpapers, the bar with its tray, the binding.
  local config="$DIR/sway.config" wallpapers=() i=0 name
  IFS=: read -r -a wallpapers <<<"${VTT_WAYLAND_WALLPAPERS:-}"
  {
    echo "xwayland $([ "$xwayland" = 1 ] && echo force || echo disable)"
    echo "focus_follows_mouse no"
    for i in $(seq 1 "$outputs"); do
      name="HEADLESS-$i"
      if [ "$i" = 1 ]; then echo "output $name mode 1280x800 position 0 0 scale 1"
      else echo "output $name mode 1600x1000 position 1280 0 scale 2"; fi
      if [ -n "${wallpapers[$((i - 1))]:-}" ]; then echo "output $name bg ${wallpapers[$((i - 1))]} stretch"
      else echo "output $name bg #3b6ea5 solid_color"; fi
    done
    echo "bar {"
    echo "  position top"
    echo "  tray_output *"
    echo "}"
    [ -n "${VTT_WAYLAND_APP:-}" ] && echo "bindsym Ctrl+Mod4+m exec ${VTT_WAYLAND_APP} --capture"
    [ -n "${VTT_WAYLAND_SWAY_CONFIG:-}" ] && echo "$VTT_WAYLAND_SWAY_CONFIG"
    echo "exec env > $DIR/sway.env.part && mv $DIR/sway.env.part $DIR/sway.env"
  } >"$config"
  [ "$(id -u)" -eq 0 ] && chown "$USER_NAME:$USER_NAME" "$config" "$DIR/tmp"

  local sway before
  before=$(desktop_pids || true)
  start_sway "$outputs" "$config" "$xwayland"
  if [ "$xwayland" = 1 ] && ! wait_until "$XWAYLAND_WAIT" bounded xdpyinfo; then
    # Now and then, on a busy machine, the X server sway starts loses its
    # Wayland connection during its own start ("could not connect to wayland
    # server" in sway's log) and never reports to sway: sway's fork waits
    # for its report for ever, no X server is started again, and the display
    # accepts connections that nothing answers. A second compositor, once,
    # with what the first one's X server was doing in the log.
    echo "desktop.sh: XWayland did not come within ${XWAYLAND_WAIT}s${WAIT_REASON:+: $WAIT_REASON};" \
      "$(process_state "$SWAY"); $(xwayland_state); sway starts again" | tee -a "$DIR/log/desktop.log" >&2
    end_sway "$before"
    mv "$DIR/log/sway.log" "$DIR/log/sway-first.log"
    start_sway "$outputs" "$config" "$xwayland"
  fi
  sway=$SWAY
  [ "$xwayland" = 1 ] && wait_for --process "$sway" "$WAIT" "XWayland" bounded xdpyinfo

  # The portals find the compositor, PipeWire and the desktop's name through
  # the bus's activation environment.
  local activation=(WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_RUNTIME_DIR XDG_SESSION_TYPE XDG_DESKTOP_PORTAL_DIR)
  [ "$xwayland" = 1 ] && activation+=(DISPLAY)
  as_user dbus-update-activation-environment "${activation[@]}" || fail "the activation environment was refused"

  as_user pipewire </dev/null >"$DIR/log/pipewire.log" 2>&1 &
  wait_for "$WAIT" "PipeWire" test -S "$DIR/runtime/pipewire-0"
  as_user wireplumber </dev/null >"$DIR/log/wireplumber.log" 2>&1 &

  # The non-interactive screenshot granted to applications outside a sandbox
  # (app id ""), as a user's "allow" in the portal's dialog would.
  as_user dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.PermissionStore \
    /org/freedesktop/impl/portal/PermissionStore org.freedesktop.impl.portal.PermissionStore.SetPermission \
    string:screenshot boolean:true string:screenshot string: array:string:yes >/dev/null ||
    fail "the permission store refused the screenshot grant"

  as_user exec /usr/libexec/xdg-desktop-portal --verbose </dev/null >"$DIR/log/portal.log" 2>&1 &
  wait_for --process $! "$WAIT" "xdg-desktop-portal" bus_has org.freedesktop.portal.Desktop
  wait_for --process "$sway" "$WAIT" "swaybar's tray (StatusNotifierWatcher)" bus_has org.kde.StatusNotifierWatcher

  printf '%s\n' "${ENVIRONMENT[@]}" >"$DIR/env.part"
  mv "$DIR/env.part" "$DIR/env"
  chmod 644 "$DIR/env"
}

# sway with the configuration, up to its seat's keyboard; SWAY is its pid,
# ENVIRONMENT gains its sockets and display.
start_sway() { # outputs, config, xwayland (1 or 0)
  local outputs=$1 config=$2 xwayland=$3 key line
  rm -f "$DIR/sway.env"
  as_user exec XDG_RUNTIME_DIR="$DIR/runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    WLR_HEADLESS_OUTPUTS="$outputs" sway --config "$config" </dev/null >"$DIR/log/sway.log" 2>&1 &
  SWAY=$!
  wait_for --process "$SWAY" "$WAIT" "sway" test -s "$DIR/sway.env"
  SWAY_ENVIRONMENT=("${ENVIRONMENT[@]}")
  ENVIRONMENT+=("XDG_RUNTIME_DIR=$DIR/runtime")
  for key in WAYLAND_DISPLAY SWAYSOCK DISPLAY; do
    line=$(grep "^$key=" "$DIR/sway.env" || true)
    [ -n "$line" ] && ENVIRONMENT+=("$line")
  done
  [ "$xwayland" = 1 ] && ! grep -q '^DISPLAY=' "$DIR/sway.env" && fail "sway gave no X display"
  wait_for --process "$SWAY" "$WAIT" "sway's outputs" bounded swaymsg -t get_outputs
  # A keyboard for the desktop's whole life, as a real seat has: without it
  # each wtype's keyboard is the only one, and when it goes the focused
  # window loses the keyboard until the next one comes (and may miss its keys).
  local hold=()
  for _ in $(seq 1 1440); do hold+=(-s 60000); done
  as_user wtype "${hold[@]}" </dev/null >"$DIR/log/keyboard.log" 2>&1 &
  wait_for --process "$SWAY" "$WAIT" "the seat's keyboard" seat_has_keyboard
}

# Ends sway and everything of the desktop that came after the processes
# given (its X server, bar, wallpapers and the keyboard), and takes its
# sockets and display out of ENVIRONMENT.
end_sway() { # pids from before sway
  local before=" $(echo $1) " pids
  newer_pids() {
    local pid
    for pid in $(desktop_pids || true); do [[ "$before" == *" $pid "* ]] || echo "$pid"; done
  }
  pids=$(newer_pids)
  [ -n "$pids" ] && kill $pids 2>/dev/null
  for _ in $(seq 1 50); do
    pids=$(newer_pids)
    [ -z "$pids" ] && break
    sleep 0.1
  done
  [ -n "$pids" ] && kill -9 $pids 2>/dev/null
  ENVIRONMENT=("${SWAY_ENVIRONMENT[@]}")
}

# The desktop's X servers (Xwayland leaves sway: it forks twice), for a
# failure's message.
xwayland_state() {
  local pid text=""
  for pid in $(desktop_pids || true); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xwayland ] && text+="${text:+; }the X server $(one_process_state "$pid")"
  done
  echo "${text:-no X server runs}"
}

stop() {
  [ -d "$DIR" ] || return 0
  DIR=$(cd "$DIR" && pwd)
  local keeper
  keeper=$(cat "$DIR/keeper" 2>/dev/null || true)
  if [ -n "$keeper" ] && kill -0 "$keeper" 2>/dev/null; then
    kill "$keeper" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$keeper" 2>/dev/null || break; sleep 0.1; done
  fi
  teardown
  rm -f "$DIR/env" "$DIR/keeper"
}

USER_NAME="${VTT_WAYLAND_USER:-vtt-wayland}"
[ "$(id -u)" -eq 0 ] || USER_NAME=$(id -un)
KEYRING_SH="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/keyring.sh"
ENVIRONMENT=()
KEEPER_GUARD=""
# Sourced by another desktop's script, only the helpers above are defined.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0
command=${1:-}; DIR=${2:-}
[ -n "$command" ] && [ -n "$DIR" ] || { sed -n '2,41p' "$0" >&2; exit 2; }
case "$command" in
  start) trap 'status=$?; [ $status -eq 0 ] || stop' EXIT; start ;;
  stop) stop ;;
  run) shift 2; DIR=$(cd "$DIR" && pwd); load_environment; as_user exec "$@" ;;
  *) echo "desktop.sh: unknown command $command" >&2; exit 2 ;;
esac
