#!/bin/sh
# Installs the build into a scratch prefix and starts the installed launcher
# as users would: each gets a folder of their own with the data files, the
# settings file and the program beside it, and keeps what they changed there.
#   launcher_test.sh CMAKE BUILD_FOLDER
set -eu
cmake=$1
build=$2

. "$(dirname "$0")/test-support.sh"

prefix="$scratch/inst"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

data_files="sounds.dat czech.kbt czech.kky english.kky slovak.kky"
for path in bin/kalmira libexec/kalmira/kalmira share/applications/kalmira.desktop \
    share/icons/hicolor/scalable/apps/kalmira.svg; do
    [ -f "$prefix/$path" ] || fail "not installed: $path"
done
for name in $data_files; do
    [ -f "$prefix/share/kalmira/$name" ] || fail "not installed: share/kalmira/$name"
done
[ -x "$prefix/bin/kalmira" ] || fail "the launcher is not executable"
grep -q '^Exec=kalmira %f$' "$prefix/share/applications/kalmira.desktop" || fail "the desktop entry starts something else"

# Starts the launcher from an unrelated folder with the given HOME and
# XDG_DATA_HOME, waits until the program has written its settings file into
# FOLDER, then ends it (the settings file is written during start-up).
start_until_settings() { # HOME XDG_DATA_HOME FOLDER
    (cd / && HOME=$1 XDG_DATA_HOME=$2 exec "$prefix/bin/kalmira") &
    running=$!
    waited=0
    until [ -s "$3/kalmira.ini" ]; do
        kill -0 "$running" 2>/dev/null || fail "the program ended during start-up"
        waited=$((waited + 1))
        [ "$waited" -le 1200 ] || fail "no settings file in $3"
        sleep 0.1
    done
    kill -KILL "$running"
    wait "$running" 2>/dev/null || true
    running=
}

# Where the folder lies, by HOME and XDG_DATA_HOME: the base directory
# rules, under which a relative XDG_DATA_HOME does not count.
for case in "home||home/.local/share/kalmira" "home|$scratch/xdg|xdg/kalmira" "home|relative/xdg|home/.local/share/kalmira"; do
    xdg=${case#*|}
    xdg=${xdg%%|*}
    folder="$scratch/${case##*|}"
    home="$scratch/${case%%|*}"
    mkdir -p "$home"
    rm -rf "$folder"

    start_until_settings "$home" "$xdg" "$folder"
    cmp -s "$folder/kalmira" "$prefix/libexec/kalmira/kalmira" || fail "$folder holds no copy of the program"
    for name in $data_files; do
        cmp -s "$folder/$name" "$prefix/share/kalmira/$name" || fail "$folder/$name is not the shipped file"
    done
    [ ! -e "$prefix/libexec/kalmira/kalmira.ini" ] || fail "settings written beside the installed program"
    [ ! -e /kalmira.ini ] && [ ! -e /ram.dat ] && [ ! -e /relative ] || fail "files written in the folder it was started from"

    # A second start keeps the user's files and renews an outdated program.
    cp "$folder/czech.kky" "$folder/english.kky"
    # Replaced as an upgrade replaces a file (a new one renamed over it): the
    # killed program's file may still be busy for writing for a moment.
    echo outdated >"$folder/.outdated"
    mv -f "$folder/.outdated" "$folder/kalmira"
    rm "$folder/kalmira.ini"
    start_until_settings "$home" "$xdg" "$folder"
    cmp -s "$folder/english.kky" "$folder/czech.kky" || fail "a data file of the user's was overwritten"
    cmp -s "$folder/kalmira" "$prefix/libexec/kalmira/kalmira" || fail "the program copy was not renewed"
    [ -x "$folder/kalmira" ] || fail "the renewed program is not executable"
    rm -rf "$home"
done
echo "launcher_test: passed"
