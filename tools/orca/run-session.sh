#!/usr/bin/env bash
# A scripted screen-reader session: the program runs beside Orca under a
# virtual X server, keys are typed at a person's pace, and the session then
# compares what Orca said (its debug log) with what the program spoke (its
# audio, written to a file by SDL's disk driver).
#
# Needs (Debian 12 packages; this script installs nothing):
#   orca speech-dispatcher xdotool xvfb at-spi2-core dbus-x11
#   python3-pyatspi libglib2.0-bin (gdbus) libao4 espeak-ng
#
# Usage: tools/orca/run-session.sh [--program PATH] [--out DIR] [--keep]
#                                  [--no-desktop-flag] [--session NAME]
#   --program   the program to run (default: build/kalmira of this tree);
#               it is copied with its data files into a temporary folder,
#               so the build folder is neither read again nor written
#   --out       where the logs and the report go (default: a new folder
#               under /tmp, printed at the end)
#   --keep      keep the temporary home (settings, ram.dat, raw audio)
#   --no-desktop-flag  leave org.a11y.Status ScreenReaderEnabled as Orca
#               leaves it (false); by default the session sets it, as a
#               desktop does when it starts its screen reader
#   --session   game (the default: the first screen, the game, the voice
#               dialog) or cmdline (lines typed at the command line)
# Exit status: 0 when every check passed, 1 when one failed, 2 when the
# session could not be set up.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program="$root/build/kalmira"
out=""
keep=0
desktopFlag=1
session=game
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --no-desktop-flag) desktopFlag=0; shift ;;
    --session)
      case "$2" in game | cmdline) session=$2 ;; *) echo "unknown session: $2" >&2; exit 2 ;; esac
      shift 2 ;;
    --inner) shift; break ;;
    -h|--help) sed -n 2,26p "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

# Debian's Python: the AT-SPI bindings are packaged for it only.
PY=/usr/bin/python3

if [ "${KALMIRA_ORCA_INNER:-}" != 1 ]; then
  for tool in orca speech-dispatcher xdotool Xvfb dbus-run-session gdbus; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (see the top of $0)" >&2; exit 2; }
  done
  [ -x /usr/libexec/at-spi-bus-launcher ] || { echo "missing: at-spi2-core" >&2; exit 2; }
  $PY -c 'import pyatspi' 2>/dev/null || { echo "missing: python3-pyatspi" >&2; exit 2; }

  tmp=$(mktemp -d /tmp/kalmira-orca.XXXXXX)
  [ -n "$out" ] || out="$tmp/out"
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  rm -f "$out/a11y-status.txt"

  # The program is rebuilt by others while a session runs: wait for a binary
  # that has stopped changing, then work on a copy.
  progDir=$(cd "$(dirname "$program")" && pwd)
  for _ in $(seq 1 60); do
    if [ -x "$program" ]; then
      s1=$(stat -c %s:%Y "$program"); sleep 2; s2=$(stat -c %s:%Y "$program")
      [ "$s1" = "$s2" ] && break
    else
      sleep 5
    fi
  done
  [ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
  mkdir -p "$tmp/prog"
  cp "$program" "$tmp/prog/kalmira"
  for f in sounds.dat czech.kbt czech.kky english.kky slovak.kky; do
    [ -f "$progDir/$f" ] && cp "$progDir/$f" "$tmp/prog/"
  done

  # Everything the desktop services write goes under the temporary home.
  mkdir -p "$tmp/home" "$tmp/run" "$tmp/home/.config" "$tmp/home/.local/share" "$tmp/home/.cache"
  chmod 700 "$tmp/run"
  export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run"
  export XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share"
  export XDG_CACHE_HOME="$tmp/home/.cache"
  unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  export NO_AT_BRIDGE=0 GTK_A11Y=atspi

  # speech-dispatcher without a sound card: its modules play through libao,
  # whose null driver accepts the samples and discards them.
  mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher"
  ln -s /etc/speech-dispatcher/modules "$XDG_CONFIG_HOME/speech-dispatcher/modules"
  cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<'EOF'
LogLevel 3
AudioOutputMethod "libao"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DefaultLanguage "en"
EOF
  printf 'default_driver=null\n' >"$HOME/.libao"

  # A display of its own: -displayfd picks a free number.
  exec 5< <(Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>&1 2>"$out/xvfb.log" & echo "pid $!")
  read -r _ xvfbPid <&5
  read -r displayNo <&5 || true
  [ -n "${displayNo:-}" ] || { echo "Xvfb did not start (see $out/xvfb.log)" >&2; kill "$xvfbPid" 2>/dev/null; exit 2; }
  export DISPLAY=":$displayNo"

  set +e
  KALMIRA_ORCA_INNER=1 dbus-run-session -- bash "$here/run-session.sh" --inner "$tmp" "$out" "$desktopFlag" "$session" \
    2> >(tee "$out/session-stderr.log" | grep -v "^dbus-daemon\|^SpiRegistry" >&2)
  rc=$?
  set -e
  kill "$xvfbPid" 2>/dev/null || true
  wait "$xvfbPid" 2>/dev/null || true
  if [ "$keep" = 1 ]; then
    echo "temporary home kept: $tmp"
  else
    # The report folder may sit inside the temporary one.
    find "$tmp" -mindepth 1 -maxdepth 1 ! -path "$out" -exec rm -rf {} +
  fi
  echo "logs and report: $out"
  exit "$rc"
fi

# ---- inside the session bus ----
tmp=$1 out=$2 desktopFlag=$3 session=$4
pids=()
cleanup() {
  local p
  for ((i=${#pids[@]}-1; i>=0; i--)); do
    p=${pids[i]}
    kill "$p" 2>/dev/null || true
  done
  # Orca writes its log through a buffer that only a clean exit flushes:
  # give it time to say goodbye.
  for _ in $(seq 1 150); do
    local alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

a11y() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Get org.a11y.Status "$1" 2>&1 | tr -d '()<>,'
}
# The registry lists the event types that assistive technologies listen to
# (the answer is kept for each stage): another sign, besides the status
# flags, that a screen reader is running.
registered() {
  local addr file="$out/registered-events-$2.txt"
  addr=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress | sed -e "s/^('//" -e "s/',)$//")
  gdbus call --address "$addr" --dest org.a11y.atspi.Registry --object-path /org/a11y/atspi/registry \
    --method org.a11y.atspi.Registry.GetRegisteredEvents >"$file" 2>&1
  grep -o "'[a-zA-Z-]*:[^']*'" "$file" | sort -u | wc -l
}
status() {
  echo "$1: IsEnabled=$(a11y IsEnabled) ScreenReaderEnabled=$(a11y ScreenReaderEnabled) registered-event-types=$(registered "$1" "$2")" >>"$out/a11y-status.txt"
}

# The accessibility bus: started by D-Bus activation on the first call.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.a11y.Bus.GetAddress >"$out/a11y-bus.txt"
status "before Orca" 1

speech-dispatcher -d -t 0 -C "$XDG_CONFIG_HOME/speech-dispatcher" -L "$out" \
  -P "$tmp/speechd.pid" >"$out/speechd.out" 2>&1 || true
for _ in $(seq 1 50); do [ -s "$tmp/speechd.pid" ] && break; sleep 0.1; done
[ -s "$tmp/speechd.pid" ] && pids+=("$(cat "$tmp/speechd.pid")")

mkdir -p "$tmp/orca-prefs"
$PY "$here/session.py" orca -u "$tmp/orca-prefs" --debug-file "$out/orca-debug.log" >"$out/orca.out" 2>&1 &
orcaPid=$!
disown "$orcaPid"
pids+=("$orcaPid")
# Orca is ready once it has announced itself.
for _ in $(seq 1 300); do
  grep -q "SPEECH OUTPUT: 'Screen reader on" "$out/orca-debug.log" 2>/dev/null && break
  sleep 0.1
done
grep -q "SPEECH OUTPUT" "$out/orca-debug.log" 2>/dev/null || { echo "Orca did not start (see $out/orca.out)" >&2; exit 2; }
status "Orca running" 2
if [ "$desktopFlag" = 1 ]; then
  # What a desktop does when its screen-reader setting is on.
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled '<true>' >/dev/null
  status "after the desktop flag" 3
fi

cd "$tmp/prog"
# Each line the program writes (Qt's accessibility bridge reports there) is
# stamped with the time it was read.
stamp() {
  local line
  while IFS= read -r line; do printf '%s %s\n' "$(date +%H:%M:%S.%3N)" "$line"; done
}
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/audio.raw" ./kalmira > >(stamp >"$out/program.out") 2>&1 &
progPid=$!
disown "$progPid"
pids+=("$progPid")

set +e
/usr/bin/python3 "$here/session.py" drive --out "$out" --audio "$tmp/audio.raw" --pid "$progPid" --session "$session"
driveRc=$?
status "after the session" 4
# Orca runs its SIGTERM handler once an event wakes its Python code: a key
# press does, and then it says goodbye and exits.
kill "$orcaPid" 2>/dev/null
sleep 0.2
xdotool key shift 2>/dev/null
for _ in $(seq 1 50); do kill -0 "$orcaPid" 2>/dev/null || break; sleep 0.1; done
cleanup
trap - EXIT
/usr/bin/python3 "$here/session.py" report --out "$out" --audio "$tmp/audio.raw"
reportRc=$?
[ "$driveRc" = 0 ] || exit 2
exit "$reportRc"
