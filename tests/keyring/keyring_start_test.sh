#!/usr/bin/env bash
# The test keyring's start: a keyring unlocked with the wrong password fails
# at once with the step named, and leaves no daemon behind.
set -u
source "$1"

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

VTT_KEYRING_DATA="$data" VTT_KEYRING_PASSWORD=first vtt_start_keyring || { echo "FAIL: a new keyring did not start"; exit 1; }
vtt_stop_keyring

VTT_KEYRING_DATA="$data" VTT_KEYRING_PASSWORD=second vtt_start_keyring 2>"$data/err"
rc=$?
if [ "$rc" -eq 0 ]; then echo "FAIL: the wrong password unlocked the keyring"; exit 1; fi
grep -q "step 3 (unlock)" "$data/err" || { echo "FAIL: unexpected message: $(cat "$data/err")"; exit 1; }
for _ in $(seq 1 100); do
  kill -0 "$VTT_KEYRING_LAST_PID" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$VTT_KEYRING_LAST_PID" 2>/dev/null; then echo "FAIL: the locked keyring's daemon was left running"; exit 1; fi

VTT_KEYRING_DATA="$data" VTT_KEYRING_PASSWORD=first vtt_start_keyring || { echo "FAIL: the right password did not unlock"; exit 1; }
vtt_stop_keyring
echo "1 passed, 0 failed"
