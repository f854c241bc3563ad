#!/bin/bash
# Characters lost per 1000 typed into INPUT, typed by xdotool into the real
# program under Xvfb, at several delays between keys and in each echo mode.
#
#   bench/typing_loss.sh BUILD_DIR
#
# BUILD_DIR holds the program (kalmira) and the data files the build makes.
# DELAYS (default "0 20 50", ms between keys), MODES (default "0 1 2": sounds,
# characters, words), VOICE (default 0: voice off; 1 speaks through espeak-ng),
# SOUNDS (default 1: the device sounds on, so the sounds mode clicks),
# LINES (default 20 lines of 50 characters) change what is measured. Each
# line is typed once the program waits for it, then Enter; the program counts
# the characters that arrived and keeps the count in ram.dat, which Alt+F4
# writes. Sound goes to SDL's disk driver, the settings to a scratch folder.
# PROGRAM names another build of the program to measure with the same files.
# BRAILLE=1 connects a braille display: BRLTTY's Virtual driver, whose display
# end (40 cells) is a small listener here that reads what BRLTTY shows.
set -euo pipefail

build=$(realpath "$1")
program_file=${PROGRAM:-$build/kalmira}
delays=${DELAYS:-"0 20 50"}
modes=${MODES:-"0 1 2"}
voice=${VOICE:-0}
sounds=${SOUNDS:-1}
lines=${LINES:-20}
braille=${BRAILLE:-0}
line="the quick brown fox jumps over the lazy dog 012345"

work=$(mktemp -d)
xvfb_pid=
brltty_pid=
display_pid=
cleanup() {
  for pid in "$brltty_pid" "$display_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$braille" = 1 ]; then
  python3 - "$work/display" <<'PY' &
import os, socket, sys
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(sys.argv[1])
server.listen(1)
connection, _ = server.accept()
connection.sendall(b"cells 40\n")
shown = 0
while True:
    data = connection.recv(65536)
    if not data:
        break
    shown += data.count(b"\nVisual ") + data.startswith(b"Visual ")
    with open(sys.argv[1] + ".shown", "w") as count:
        count.write(str(shown))
PY
  display_pid=$!
  api=$((20000 + $$ % 10000))
  sleep 0.5
  brltty --no-daemon --quiet --braille-driver=vr --braille-device="client:$work/display" \
    --screen-driver=no --speech-driver=no --api-parameters="auth=none,host=:$api" \
    --pid-file="$work/brltty.pid" --writable-directory="$work" --updatable-directory="$work" \
    --configuration-file=/dev/null --preferences-file="$work/brltty.prefs" --text-table=en-nabcc \
    >"$work/brltty.log" 2>&1 &
  brltty_pid=$!
  export BRLAPI_HOST=":$api" BRLAPI_AUTH=none
  sleep 1
fi

exec 5>"$work/xdisplay"
Xvfb -displayfd 5 -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
  [ -s "$work/xdisplay" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/xdisplay")"

mode_name=(sounds characters words)
printf '%-10s %8s %8s %8s %s\n' "echo" "delay ms" "typed" "lost" "lost per 1000"
for mode in $modes; do
  for delay in $delays; do
    run="$work/run"
    rm -rf "$run"
    mkdir -p "$run" "$work/home"
    cp "$program_file" "$run/kalmira"
    for f in sounds.dat czech.kbt czech.kky english.kky slovak.kky; do
      cp "$build/$f" "$run/"
    done
    printf '[environment]\r\nlanguage=2000\r\n[voice]\r\nvoiceallowed=%s\r\n[sounds]\r\nkalmirasounds=%s\r\n' \
      "$voice" "$sounds" >"$run/kalmira.ini"
    printf '[keyboard]\r\necho=%s\r\n' "$mode" >>"$run/kalmira.ini"
    cat >"$run/count.bas" <<BAS
10 N = 0: K = 0
20 LINE INPUT A\$
30 N = N + LEN(A\$): IF A\$ = "$line" THEN K = K + 1
40 POKE 0, N MOD 256: POKE 1, INT(N / 256): POKE 2, K
50 GOTO 20
BAS
    (cd "$run" && HOME="$work/home" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
      QT_ACCESSIBILITY=0 ./kalmira count.bas >"$work/program.log" 2>&1) &
    program=$!
    window=$(xdotool search --sync --name "^count - ")
    sleep 1
    xdotool windowfocus --sync "$window"
    xdotool key ctrl+s
    sleep 1
    for _ in $(seq "$lines"); do
      xdotool type --delay "$delay" "$line"
      xdotool key Return
      sleep 0.5
    done
    sleep 1
    xdotool key alt+F4
    for _ in $(seq 100); do
      kill -0 "$program" 2>/dev/null || break
      sleep 0.1
    done
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    read -r low high _ < <(od -An -tu1 -N3 "$run/ram.dat")
    typed=$((lines * ${#line}))
    lost=$((typed - (low + 256 * high)))
    printf '%-10s %8s %8s %8s %s\n' "${mode_name[$mode]}" "$delay" "$typed" "$lost" \
      "$((lost * 1000 / typed))"
  done
done
if [ "$braille" = 1 ]; then
  echo "The braille display showed $(cat "$work/display.shown" 2>/dev/null || echo 0) rows."
fi
