#!/bin/sh
# Builds the Debian package, checks it with lintian (no error, no warning),
# unpacks it into a scratch root (nothing is installed on the machine) and
# uses it as a user would: help and version on a terminal without a display,
# the exit statuses of a wrong option and of a missing display, and a
# program file named relative to the folder the user is in.
#   package_test.sh BUILD_FOLDER
set -eu
build=$1

. "$(dirname "$0")/test-support.sh"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls "$scratch"/package/kalmira_*.deb)
# Informational tags are hints; errors and warnings fail. Only the build
# that is packaged counts: a sanitizer's or a debug build has no hardening.
if [ "${KALMIRA_HARDENED:-ON}" = ON ]; then
    command -v lintian >/dev/null || fail "lintian is missing (Debian package lintian)"
    lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 ||
        { cat "$scratch/lintian.log" >&2; fail "lintian found errors or warnings"; }
else
    echo "package_test: not a packaged build (no hardening flags), lintian is not run"
fi
for field in Depends Recommends Suggests; do
    echo "$field: $(dpkg-deb -f "$deb" "$field")"
done >"$scratch/relations"
grep -q '^Depends: .*libqt6widgets6' "$scratch/relations" || fail "the library dependencies were not computed: $(cat "$scratch/relations")"
! grep -q 'qt6-qpa-plugins\|espeak-ng-data' "$scratch/relations" || fail "a needless dependency: $(cat "$scratch/relations")"
grep -q '^Recommends: speech-dispatcher, qt6-speech-speechd-plugin$' "$scratch/relations" || fail "$(cat "$scratch/relations")"
grep -q '^Suggests: brltty$' "$scratch/relations" || fail "$(cat "$scratch/relations")"
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)

for path in usr/bin/kalmira usr/share/kalmira/installed-layout usr/share/kalmira/sounds.dat \
    usr/share/doc/kalmira/copyright usr/share/doc/kalmira/changelog.gz \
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
nodisplay() {
    (cd "$scratch" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME QT_QPA_PLATFORM=xcb \
        HOME="$home" "$root/usr/bin/kalmira" "$@")
}
out=$(nodisplay --help) || fail "--help failed"
case $out in Usage:\ kalmira*) ;; *) fail "--help printed: $out" ;; esac
out=$(nodisplay --version) || fail "--version failed"
[ "$out" = "kalmira $version" ] || fail "--version printed \"$out\", the package is $version"
[ ! -e "$home/.local" ] && [ ! -e "$home/.config" ] || fail "--help or --version made the user's folders"

# A wrong option: the usage on standard error, status 2, before any display
# is needed. No display: one line that says so, status 1.
status=0
out=$(nodisplay --bogus 2>&1 >/dev/null) || status=$?
[ "$status" -eq 2 ] || fail "--bogus ended with status $status, not 2"
case $out in *"Usage: kalmira"*) ;; *) fail "--bogus printed no usage: $out" ;; esac
status=0
out=$(nodisplay 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "without a display the program ended with status $status, not 1"
[ "$out" = "kalmira: cannot open the display: DISPLAY is not set" ] || fail "without a display: $out"

# `kalmira game.bas` in the user's own folder, with Qt's option in either
# spelling. The program names what it opened in the settings file's list of
# recent programs; a file it could not read would be reported in a box and
# never reach the list.
mine="$scratch/my games"
mkdir -p "$mine"
printf '10 PRINT "hello"\n' >"$mine/game.bas"
settings="$home/.config/kalmira/kalmira.ini"
for spelling in -platform --platform; do
    rm -f "$settings"
    (cd "$mine" && HOME=$home exec env -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
        "$root/usr/bin/kalmira" $spelling offscreen game.bas) &
    started=$!
    running="$running $started"
    wait_for "$started" "$settings" "^recent1=$mine/game.bas"
    end_by_sigterm "$started"
done
[ -f "$home/.local/share/kalmira/ram.dat" ] || fail "no ram.dat in the user's data folder"
[ ! -e "$home/.local/share/kalmira/kalmira" ] || fail "a copy of the program in the user's folder"
[ ! -e "$mine/kalmira.ini" ] && [ ! -e "$mine/ram.dat" ] || fail "files written in the user's own folder"
echo "package_test: passed"
