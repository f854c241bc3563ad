# Shared by the packaging tests; sourced, not run. A scratch folder removed
# at the end, with the program the test started (its pid in $running) killed
# first, and fail for a check that does not hold.
scratch=$(mktemp -d)
running=
cleanup() {
    [ -z "$running" ] || kill -KILL "$running" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
