#!/bin/sh
# Builds the Debian package, unpacks it into a scratch root (nothing is
# installed on the machine) and uses it as a user would: help and version on
# a terminal without a display, and a program file named relative to the
# folder the user is in, opened although the command changes folder.
#   package_test.sh BUILD_FOLDER
set -eu
build=$1

. "$(dirname "$0")/test-support.sh"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls "$scratch"/package/kalmira_*.deb)
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)

for path in usr/bin/kalmira usr/libexec/kalmira/kalmira usr/share/kalmira/sounds.dat \
    usr/share/kalmira/examples/rockets.bas usr/share/kalmira/examples/hello.bas \
    usr/share/doc/kalmira/basic.md usr/share/doc/kalmira/README.md usr/share/man/man1/kalmira.1.gz \
    usr/share/mime/packages/kalmira.xml usr/share/metainfo/org.kalmira.Kalmira.metainfo.xml \
    usr/share/applications/kalmira.desktop; do
    [ -f "$root/$path" ] || fail "not in the package: $path"
done
desktop="$root/usr/share/applications/kalmira.desktop"
grep -q '^Exec=kalmira %f$' "$desktop" || fail "the desktop entry takes no file"
grep -q '^MimeType=text/x-basic;$' "$desktop" || fail "the desktop entry opens no BASIC files"
grep -q 'type="text/x-basic"' "$root/usr/share/mime/packages/kalmira.xml" || fail "no BASIC file type"
grep -q 'pattern="\*\.bas"' "$root/usr/share/mime/packages/kalmira.xml" || fail "*.bas is not a BASIC file"
gzip -dc "$root/usr/share/man/man1/kalmira.1.gz" | grep -q '^\.TH KALMIRA 1' || fail "the manual page is not one"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root/usr/share/metainfo/org.kalmira.Kalmira.metainfo.xml" >"$scratch/as.log" 2>&1 ||
        { cat "$scratch/as.log" >&2; fail "the metainfo file does not validate"; }
else
    echo "package_test: appstreamcli missing, the metainfo file is not validated"
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
else
    echo "package_test: desktop-file-validate missing, the desktop entry is not validated"
fi

# Help and version on a terminal: no display, and no folder made for them.
home="$scratch/home"
mkdir -p "$home"
out=$(cd "$scratch" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb HOME="$home" XDG_DATA_HOME= \
    "$root/usr/bin/kalmira" --help) || fail "--help failed"
case $out in Usage:\ kalmira*) ;; *) fail "--help printed: $out" ;; esac
out=$(cd "$scratch" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb HOME="$home" XDG_DATA_HOME= \
    "$root/usr/bin/kalmira" --version) || fail "--version failed"
[ "$out" = "kalmira $version" ] || fail "--version printed \"$out\", the package is $version"
[ ! -e "$home/.local" ] || fail "--help or --version made the user's folder"

# `kalmira game.bas` in the user's own folder. The program names what it
# opened in the settings file's list of recent programs; a file it could not
# read would be reported in a box and never reach the list.
mine="$scratch/my games"
mkdir -p "$mine"
printf '10 PRINT "hello"\n' >"$mine/game.bas"
folder="$home/.local/share/kalmira"
# Qt's option and its value go to Qt as they are: a value taken for a file
# would name no platform, and the program would not start.
(cd "$mine" && HOME=$home XDG_DATA_HOME= exec env -u QT_QPA_PLATFORM "$root/usr/bin/kalmira" -platform offscreen game.bas) &
running=$!
waited=0
until grep -q "^recent1=$mine/game.bas" "$folder/kalmira.ini" 2>/dev/null; do
    kill -0 "$running" 2>/dev/null || fail "the program ended before it opened game.bas"
    waited=$((waited + 1))
    [ "$waited" -le 1200 ] || fail "game.bas was not opened: $(cat "$folder/kalmira.ini" 2>/dev/null)"
    sleep 0.1
done
kill -KILL "$running"
wait "$running" 2>/dev/null || true
running=

# The Open dialog's first folder: the shipped examples, linked beside the
# user's copy of the program.
[ "$(readlink -f "$folder/examples")" = "$(readlink -f "$root/usr/share/kalmira/examples")" ] ||
    fail "the user's folder has no link to the examples"
[ ! -e "$mine/kalmira.ini" ] || fail "settings written in the user's own folder"
echo "package_test: passed"
