# Sourced by test.sh: a private session bus with an unlocked keyring.
#
# The bus and the keyring daemon start with no DISPLAY and no WAYLAND_DISPLAY
# and with private runtime and data folders. A keyring that asks for a
# password can therefore never open a prompt on a test display (the prompt is
# activated by the bus, which has no display to open), and no daemon of an
# earlier run is found or reused. vtt_start_keyring waits, bounded, until the
# Secret Service answers and its default collection reports unlocked, and
# fails at once with a message naming the step otherwise.
#
#   VTT_KEYRING_DATA      an existing data folder to use instead of a new one
#   VTT_KEYRING_PASSWORD  the password that creates or unlocks the keyring
#   VTT_KEYRING_WAIT      seconds to wait for the keyring (default 15)
#
# Exports DBUS_SESSION_BUS_ADDRESS, VTT_DBUS_PID, VTT_KEYRING_PID and
# VTT_KEYRING_HOME; vtt_stop_keyring ends both daemons (the keyring daemon's
# pid stays in VTT_KEYRING_LAST_PID).

vtt_keyring_fail() {
  echo "keyring: $*" >&2
  vtt_stop_keyring
  return 1
}

# The session bus's answer to one method call, or nothing when it fails.
vtt_keyring_call() {
  timeout 5 dbus-send --session --print-reply=literal "$@" 2>/dev/null
}

vtt_start_keyring() {
  local password="${VTT_KEYRING_PASSWORD:-vtt-test}" wait="${VTT_KEYRING_WAIT:-15}"
  local run_dir data_dir bus_out deadline answer
  run_dir=$(mktemp -d)
  chmod 700 "$run_dir"
  if [ -n "${VTT_KEYRING_DATA:-}" ]; then
    data_dir="$VTT_KEYRING_DATA"
  else
    data_dir=$(mktemp -d)
  fi
  export VTT_KEYRING_HOME="$data_dir" VTT_KEYRING_RUN="$run_dir"

  if ! bus_out=$(env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$run_dir" \
                 dbus-daemon --session --fork --print-address=1 --print-pid=1); then
    vtt_keyring_fail "step 1 (session bus): dbus-daemon did not start"
    return 1
  fi
  export DBUS_SESSION_BUS_ADDRESS="${bus_out%%$'\n'*}"
  export VTT_DBUS_PID="${bus_out##*$'\n'}"

  printf '%s' "$password" |
    env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$run_dir" XDG_DATA_HOME="$data_dir" \
      gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$run_dir/keyring.log" 2>&1 &
  export VTT_KEYRING_PID=$!

  # Step 2: the daemon owns the Secret Service name. Asking the service itself
  # before that would let the bus start a second, locked daemon.
  deadline=$((SECONDS + wait))
  until [ "$(vtt_keyring_call --dest=org.freedesktop.DBus / \
              org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets)" = "   boolean true" ]; do
    if ! kill -0 "$VTT_KEYRING_PID" 2>/dev/null; then
      vtt_keyring_fail "step 2 (daemon): gnome-keyring-daemon ended: $(tr '\n' ' ' <"$run_dir/keyring.log")"
      return 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      vtt_keyring_fail "step 2 (daemon): the Secret Service did not appear within ${wait}s"
      return 1
    fi
    sleep 0.05
  done

  # Step 3: its default collection is unlocked. The answer is final: an
  # unlock with the wrong password does not change later.
  answer=$(vtt_keyring_call --dest=org.freedesktop.secrets /org/freedesktop/secrets/aliases/default \
             org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection string:Locked)
  case "$answer" in
    *"boolean false"*) return 0 ;;
    *"boolean true"*)
      vtt_keyring_fail "step 3 (unlock): the default keyring in $data_dir stays locked (wrong password?)"
      return 1 ;;
    *)
      vtt_keyring_fail "step 3 (unlock): the Secret Service has no default collection"
      return 1 ;;
  esac
}

vtt_stop_keyring() {
  VTT_KEYRING_LAST_PID="${VTT_KEYRING_PID:-}"
  [ -n "${VTT_KEYRING_PID:-}" ] && kill "$VTT_KEYRING_PID" 2>/dev/null
  [ -n "${VTT_DBUS_PID:-}" ] && kill "$VTT_DBUS_PID" 2>/dev/null
  [ -n "${VTT_KEYRING_RUN:-}" ] && rm -rf "$VTT_KEYRING_RUN"
  VTT_KEYRING_PID="" VTT_DBUS_PID="" VTT_KEYRING_RUN=""
  return 0
}
