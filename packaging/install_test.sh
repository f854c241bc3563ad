#!/bin/sh
# Installs the build into a scratch prefix and starts the installed program
# as users would: from any folder, with the settings file in the XDG config
# folder, the memory image in the XDG data folder and no copy of the program
# anywhere; two at once; ended by SIGTERM; and taking over the folder of the
# older launcher, which ran a copy of the program there.
#   install_test.sh CMAKE BUILD_FOLDER
set -eu
cmake=$1
build=$2

. "$(dirname "$0")/test-support.sh"

prefix="$scratch/inst"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
shipped="$prefix/share/kalmira"

data_files="sounds.dat czech.kbt czech.kky english.kky slovak.kky"
for path in bin/kalmira share/kalmira/installed-layout share/applications/kalmira.desktop \
    share/icons/hicolor/scalable/apps/kalmira.svg share/doc/kalmira/copyright; do
    [ -f "$prefix/$path" ] || fail "not installed: $path"
done
for name in $data_files; do
    [ -f "$shipped/$name" ] || fail "not installed: share/kalmira/$name"
done
[ -x "$prefix/bin/kalmira" ] || fail "the program is not executable"
[ ! -e "$prefix/libexec" ] || fail "something installed in libexec/"
grep -q '^Exec=kalmira %f$' "$prefix/share/applications/kalmira.desktop" || fail "the desktop entry starts something else"

# Starts the installed program in folder / with the given HOME and XDG
# folders (empty: unset); its pid in $started, and in $running.
start() { # HOME XDG_CONFIG_HOME XDG_DATA_HOME
    (
        cd /
        HOME=$1
        export HOME
        if [ -n "$2" ]; then XDG_CONFIG_HOME=$2 && export XDG_CONFIG_HOME; else unset XDG_CONFIG_HOME; fi
        if [ -n "$3" ]; then XDG_DATA_HOME=$3 && export XDG_DATA_HOME; else unset XDG_DATA_HOME; fi
        exec "$prefix/bin/kalmira"
    ) &
    started=$!
    running="$running $started"
}

# Where the files lie, by HOME and the XDG folders: the base directory
# rules, under which a relative XDG folder does not count.
#   HOME|XDG_CONFIG_HOME|XDG_DATA_HOME|settings folder|data folder
for case in \
    "home|||home/.config/kalmira|home/.local/share/kalmira" \
    "home|$scratch/conf|$scratch/xdg|conf/kalmira|xdg/kalmira" \
    "home|relative/conf|relative/xdg|home/.config/kalmira|home/.local/share/kalmira"; do
    IFS='|' read -r home config data settings_at data_at <<EOF
$case
EOF
    home="$scratch/$home"
    settings="$scratch/$settings_at/kalmira.ini"
    mkdir -p "$home"

    start "$home" "$config" "$data"
    wait_for "$started" "$settings" '^\[keyboard\]'
    end_by_sigterm "$started"
    # The memory image is saved as Exit saves it.
    [ "$(stat -c %s "$scratch/$data_at/ram.dat" 2>/dev/null)" = 65536 ] ||
        fail "SIGTERM left no ram.dat in $data_at ($case)"
    [ ! -e "$scratch/$data_at/kalmira" ] || fail "a copy of the program in $data_at ($case)"
    for name in $data_files; do
        [ ! -e "$scratch/$data_at/$name" ] || fail "the shipped $name was copied into $data_at ($case)"
    done
    [ ! -e "$prefix/bin/kalmira.ini" ] || fail "settings written beside the installed program"
    [ ! -e /kalmira.ini ] && [ ! -e /ram.dat ] && [ ! -e /relative ] || fail "files written in the folder it was started from"
    rm -rf "$home" "$scratch/conf" "$scratch/xdg"
done

# Two starts at once (a double click): both run, and the settings file is
# whole.
home="$scratch/twice"
mkdir -p "$home"
start "$home" "" ""
first=$started
start "$home" "" ""
second=$started
wait_for "$first" "$home/.config/kalmira/kalmira.ini" '^autochanging='
kill -0 "$second" 2>/dev/null || fail "the second of two starts at once ended"
end_by_sigterm "$first"
end_by_sigterm "$second"
[ "$(grep -c '^\[' "$home/.config/kalmira/kalmira.ini")" -eq 3 ] ||
    fail "two starts at once left a settings file that is not whole: $(cat "$home/.config/kalmira/kalmira.ini")"
rm -rf "$home"

# A data file of the user's comes first, and without one the installed one
# is read. The start-up sequence loads the sound bank after it has written
# the settings file; a missing one holds the start in its message box,
# where SIGTERM ends the program with nothing saved, while a program that
# found one saves ram.dat.
home="$scratch/own"
mkdir -p "$home/.local/share/kalmira"
mv "$shipped/sounds.dat" "$scratch/sounds.dat"
start "$home" "" ""
wait_for "$started" "$home/.config/kalmira/kalmira.ini" '^autochanging='
end_by_sigterm "$started"
[ ! -e "$home/.local/share/kalmira/ram.dat" ] || fail "started without any sounds.dat"
cp "$scratch/sounds.dat" "$home/.local/share/kalmira/sounds.dat"
rm "$home/.config/kalmira/kalmira.ini"
start "$home" "" ""
wait_for "$started" "$home/.config/kalmira/kalmira.ini" '^autochanging='
end_by_sigterm "$started"
[ -e "$home/.local/share/kalmira/ram.dat" ] || fail "the user's own sounds.dat was not read"
mv "$scratch/sounds.dat" "$shipped/sounds.dat"
rm -rf "$home"

# The folder of the older launcher: its copy of the program, the settings
# file beside it, ram.dat, the data files it copied (one of them changed by
# the user since) and its link to the examples.
home="$scratch/old"
old="$home/.local/share/kalmira"
mkdir -p "$old"
for name in $data_files; do
    cp "$shipped/$name" "$old/"
done
echo "outdated program" >"$old/kalmira"
chmod 755 "$old/kalmira"
printf '[environment]\r\nlanguage=2000\r\n[voice]\r\nvoiceallowed=0\r\nperson=mine\r\n' >"$old/kalmira.ini"
printf 'my memory' >"$old/ram.dat"
printf '32=gap\r\n' >"$old/english.kky"
ln -s "$shipped/examples" "$old/examples"
start "$home" "" ""
wait_for "$started" "$home/.config/kalmira/kalmira.ini" '^autochanging='
end_by_sigterm "$started"
settings="$home/.config/kalmira/kalmira.ini"
grep -q '^person=mine' "$settings" && grep -q '^language=2000' "$settings" ||
    fail "the old settings file did not move: $(cat "$settings")"
[ ! -e "$old/kalmira.ini" ] || fail "the old settings file stayed"
[ ! -e "$old/kalmira" ] || fail "the old copy of the program stayed"
[ ! -e "$old/examples" ] || fail "the old link to the examples stayed"
[ "$(head -c 9 "$old/ram.dat")" = "my memory" ] || fail "the old ram.dat was lost"
[ "$(cat "$old/english.kky")" = "$(printf '32=gap\r')" ] || fail "the user's own english.kky was lost"
for name in sounds.dat czech.kbt czech.kky slovak.kky; do
    [ ! -e "$old/$name" ] || fail "$name as shipped stayed in the user's folder and would hide an upgrade's"
done
echo "install_test: passed"
