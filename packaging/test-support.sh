# Shared by the packaging tests; sourced, not run. A scratch folder removed
# at the end, with the programs the test started (their pids in $running)
# killed first, and fail for a check that does not hold.
#
# The programs get a session of the test's own: a D-Bus session bus only
# they use and runtime and cache folders in the scratch folder, so that
# nothing of the developer's desktop (a screen reader asked over the bus)
# reaches them. Each start names its own HOME and XDG folders.
scratch=$(mktemp -d)
running=
bus=
cleanup() {
    for pid in $running; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    [ -z "$bus" ] || kill -TERM "$bus" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

command -v dbus-daemon >/dev/null || fail "dbus-daemon is missing (Debian package dbus-daemon)"
mkdir -m 700 "$scratch/runtime"
XDG_RUNTIME_DIR="$scratch/runtime"
XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR XDG_CACHE_HOME
session=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1) ||
    fail "dbus-daemon did not start"
DBUS_SESSION_BUS_ADDRESS=$(echo "$session" | sed -n 1p)
bus=$(echo "$session" | sed -n 2p)
export DBUS_SESSION_BUS_ADDRESS

# Waits until FILE exists and holds PATTERN (grep), at most two minutes,
# while the program PID runs.
wait_for() { # PID FILE PATTERN
    waited=0
    until grep -q "$3" "$2" 2>/dev/null; do
        kill -0 "$1" 2>/dev/null || fail "the program ended before $2 held $3"
        waited=$((waited + 1))
        [ "$waited" -le 1200 ] || fail "$2 never held $3: $(cat "$2" 2>/dev/null)"
        sleep 0.1
    done
}

# Sends SIGTERM to PID, waits for it and checks that it ended by it.
end_by_sigterm() { # PID
    kill -TERM "$1"
    status=0
    { wait "$1"; } 2>/dev/null || status=$?
    [ "$status" -eq 143 ] || fail "the program ended with status $status on SIGTERM, not as killed by it (143)"
    running=$(echo "$running" | sed "s/\b$1\b//")
}
