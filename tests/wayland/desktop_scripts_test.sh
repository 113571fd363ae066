#!/usr/bin/env bash
# The desktop scripts' waits, without a desktop: an attempt on a bus name
# whose owner does not answer ends with the wait's limit and says so, with
# the owner's state; and the GNOME keeper's guard ends a fork of the shell
# that can never reach its exec (one thread, in a futex) and nothing else.
#   desktop_scripts_test.sh GNOME_DESKTOP_SH
set -u
source "$1"
set +e
failures=0
check() { # description, condition...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

DIR=$(mktemp -d)
mkdir -p "$DIR/log"
bus_pid="" store="" standin=""
trap 'kill -CONT $store 2>/dev/null; kill $store $standin $bus_pid 2>/dev/null; rm -rf "$DIR"' EXIT
# The programs run as this user, on a bus of their own.
USER_NAME=$(id -un)
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$DIR/bus.pid")
bus_pid=$(cat "$DIR/bus.pid")
ENVIRONMENT=("PATH=/usr/bin:/bin" "HOME=$DIR" "DBUS_SESSION_BUS_ADDRESS=$bus")
as_user exec /usr/libexec/xdg-permission-store --replace </dev/null >"$DIR/log/store.log" 2>&1 &
store=$!
wait_for 20 "the permission store" bus_has org.freedesktop.impl.portal.PermissionStore

# An owner that does not answer (stopped): the wait ends at its limit.
kill -STOP "$store"
start=$SECONDS
message=$( (wait_for --process "$store" 2 "the store's version" bus_call org.freedesktop.impl.portal.PermissionStore \
  /org/freedesktop/impl/portal/PermissionStore org.freedesktop.DBus.Properties.Get \
  string:org.freedesktop.impl.portal.PermissionStore string:version) 2>&1)
took=$((SECONDS - start))
check "a wait on an owner that does not answer ends at its limit ($took s)" [ "$took" -le 4 ]
check "it says the owner did not answer, and the owner's state: $message" \
  grep -q "has an owner on the bus, which did not answer within [12]s; pid $store (xdg-permission-) state T" <<<"$message"
message=$( (wait_for 1 "a name" bus_call org.example.Nobody / org.freedesktop.DBus.Peer.Ping) 2>&1)
check "a name without an owner is said to have none: $message" grep -q "org.example.Nobody has no owner on the bus" <<<"$message"
kill -CONT "$store"

# A stand-in for the shell: a thread holds a lock while the process forks;
# the fork takes that lock before it would exec, and waits for ever; the
# parent reads the fork's pipe (as GLib's spawn does) and goes on once it
# closes. Beside it, a child that did exec (sleep), which stays.
cat >"$DIR/standin.py" <<'PY'
import os, subprocess, sys, threading, time
lock, held = threading.Lock(), threading.Event()
def holder():
    with lock:
        held.set()
        time.sleep(3600)
threading.Thread(target=holder, daemon=True).start()
held.wait()
sleeper = subprocess.Popen(["sleep", "3600"])
read, write = os.pipe()
child = os.fork()
if child == 0:
    os.close(read)
    lock.acquire()
    os._exit(0)
os.close(write)
print("forked", child, sleeper.pid, flush=True)
os.read(read, 1)
os.waitpid(child, 0)
print("went on", flush=True)
sleeper.kill()
PY
python3 "$DIR/standin.py" >"$DIR/standin.out" 2>&1 &
standin=$!
echo "$standin" >"$DIR/gnome-shell.pid"
for _ in $(seq 1 100); do grep -q forked "$DIR/standin.out" && break; sleep 0.05; done
read -r _ fork sleeper <"$DIR/standin.out"
for _ in $(seq 1 100); do [[ "$(cat "/proc/$fork/wchan" 2>/dev/null)" == *futex* ]] && break; sleep 0.05; done
for _ in 1 2 3; do release_stuck_forks; sleep 0.5; done
for _ in $(seq 1 100); do grep -q "went on" "$DIR/standin.out" && break; sleep 0.05; done
check "the stuck fork is ended and its parent goes on" grep -q "went on" "$DIR/standin.out"
check "the log says so" grep -q "ended pid $fork, GNOME Shell's fork stuck in a futex" "$DIR/log/desktop.log"
check "a child that did exec is left" kill -0 "$sleeper"
kill "$sleeper" 2>/dev/null

echo "$failures failed"
[ "$failures" -eq 0 ]
