#!/usr/bin/python3
"""Drives the scripted screen-reader session and reports on it.

    session.py drive  --out DIR --audio RAW --pid PID
    session.py report --out DIR --audio RAW

`drive` types the keys (xdotool) at a person's pace and records when each
went down, samples the growth of the program's audio file so that a sample
position can be turned into a wall-clock time, and snapshots the program's
accessibility tree and screen text.  `report` merges Orca's debug log, the
keys and the program's audio into one timeline and runs the checks.

Only Debian's python3 and python3-pyatspi are needed.
"""

import argparse
import array
import datetime
import json
import os
import re
import subprocess
import sys
import threading
import time

RATE = 48000          # the program's output rate (asked of SDL; disk keeps it)
FRAME_BYTES = 8       # float32 stereo

# ---------------------------------------------------------------- keys

def now():
    """Seconds since midnight, local time: Orca stamps its log the same way."""
    t = datetime.datetime.now()
    return t.hour * 3600 + t.minute * 60 + t.second + t.microsecond / 1e6


def clock(sec):
    h = int(sec // 3600)
    m = int(sec % 3600 // 60)
    return "%02d:%02d:%06.3f" % (h, m, sec % 60)


class Keys:
    """Keys typed with xdotool at a person's pace, each press logged."""

    def __init__(self, log):
        self.log = log

    def _x(self, *args):
        subprocess.run(["xdotool", *args], check=True)

    def down(self, key, step):
        t = now()
        self._x("keydown", key)
        self.log.append({"t": t, "kind": "down", "key": key, "step": step})

    def up(self, key, step):
        t = now()
        self._x("keyup", key)
        self.log.append({"t": t, "kind": "up", "key": key, "step": step})

    def tap(self, key, step, hold=0.09):
        self.down(key, step)
        time.sleep(hold)
        self.up(key, step)

    def together(self, keys, kind, step):
        """Several key events from one xdotool process: within a millisecond
        or two of each other, as a fast typist's chord."""
        t = now()
        args = []
        for key in keys:
            args += ["key" + kind, key]
        self._x(*args)
        for key in keys:
            self.log.append({"t": t, "kind": kind, "key": key, "step": step})

    def chord(self, mod, key, step, lead=0.08, hold=0.10, trail=0.08):
        """A person's chord: the modifier goes down first and up last."""
        self.down(mod, step)
        time.sleep(lead)
        self.down(key, step)
        time.sleep(hold)
        self.up(key, step)
        time.sleep(trail)
        self.up(mod, step)


class AudioClock(threading.Thread):
    """Samples (wall time, file size) of the disk driver's output file."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = path
        self.samples = []
        self.stopped = False

    def run(self):
        last = -1
        while not self.stopped:
            try:
                size = os.path.getsize(self.path)
            except OSError:
                size = -1
            t = now()
            if size != last:
                self.samples.append((t, size))
                last = size
            time.sleep(0.005)


# ---------------------------------------------------------------- AT-SPI

def find_app(pid, timeout=20):
    import pyatspi
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.3)
    return None


def dump_tree(acc, depth=0, lines=None, texts=None):
    import pyatspi
    if lines is None:
        lines, texts = [], []
    try:
        states = [pyatspi.stateToString(s) for s in acc.getState().getStates()]
        role = acc.getRoleName()
        name = acc.name
        ifaces = pyatspi.listInterfaces(acc)
        extra = ""
        if "Text" in ifaces:
            ti = acc.queryText()
            content = ti.getText(0, -1)
            extra = " text=%d chars caret=%d" % (len(content), ti.caretOffset)
            texts.append(content)
        if "Action" in ifaces:
            ai = acc.queryAction()
            keys = [ai.getKeyBinding(i) for i in range(ai.nActions)]
            keys = [k for k in keys if k]
            if keys:
                extra += " keys=%s" % keys
        lines.append("%s%s %r [%s]%s" % ("  " * depth, role, name, " ".join(states), extra))
        for i in range(min(acc.childCount, 200)):
            child = acc.getChildAtIndex(i)
            if child is not None:
                dump_tree(child, depth + 1, lines, texts)
    except Exception as e:  # a dialog closing while it is walked
        lines.append("%s<gone: %s>" % ("  " * depth, e))
    return lines, texts


def window_id(pid, timeout=20):
    """The program's main window: the visible one with a title (Qt also maps
    helper windows, and a search by pid can answer the root window)."""
    end = time.time() + timeout
    while time.time() < end:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "."],
                           capture_output=True, text=True)
        for wid in r.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True,
                                  text=True).stdout.strip()
            if name:
                return wid
        time.sleep(0.2)
    return None


def drive(args):
    keylog = []
    keys = Keys(keylog)
    audio = AudioClock(args.audio)
    audio.start()
    snapshots = {}
    marks = []

    def mark(name):
        marks.append({"t": now(), "step": name})

    def snapshot(name):
        if app is None:
            return
        lines, texts = dump_tree(app)
        snapshots[name] = {"tree": lines, "texts": texts}

    win = window_id(args.pid)
    if win is None:
        print("the program's window did not appear", file=sys.stderr)
        return 2
    # No window manager: focus goes where X puts it.
    subprocess.run(["xdotool", "windowfocus", "--sync", win], check=False)
    app = find_app(args.pid)
    time.sleep(3.0)  # the start-up announcements, Orca's and the program's
    snapshot("start")

    if args.session == "cmdline":
        drive_command_line(keys, mark, snapshot)
    else:
        drive_game(keys, mark, snapshot, win)

    audio.stopped = True
    audio.join()
    with open(os.path.join(args.out, "session.json"), "w") as f:
        json.dump({"session": args.session, "keys": keylog, "marks": marks,
                   "audio_clock": audio.samples, "snapshots": snapshots}, f, indent=1)
    return 0


# xdotool's names of the characters typed that are not their own name.
KEYSYMS = {" ": "space", '"': "quotedbl", "+": "plus", "$": "dollar", "=": "equal",
           ":": "colon", "-": "minus", ",": "comma"}


def type_line(keys, text, step, gap=0.22):
    """A line typed at a person's pace (about five keys a second), then Enter."""
    for ch in text:
        keys.tap(KEYSYMS.get(ch, ch), step)
        time.sleep(gap)
    time.sleep(0.3)
    keys.tap("Return", step)


def drive_command_line(keys, mark, snapshot):
    """The command line: a line kept, listed, run, a statement run at once;
    first with the program's echo of keys as sounds (a fresh start's mode),
    then, after F1, as characters' names."""
    for name, line, wait in [("10 PRINT \"HI\"", '10 PRINT "HI"', 3.0),
                             ("LIST", "LIST", 3.5),
                             ("RUN", "RUN", 4.5),
                             ("PRINT 2+2", "PRINT 2+2", 3.0)]:
        mark("type " + name)
        type_line(keys, line, "type " + name)
        time.sleep(wait)
        snapshot(name)
    mark("F1: echo characters")
    keys.tap("F1", "F1: echo characters")
    time.sleep(3.0)
    mark("echo characters: PRINT 2+2")
    type_line(keys, "PRINT 2+2", "echo characters: PRINT 2+2", gap=0.6)
    time.sleep(3.0)
    snapshot("finish")
    mark("finish")


def drive_game(keys, mark, snapshot, win):
    mark("F2 before any run")
    keys.tap("F2", "F2 before any run")
    time.sleep(3.0)

    mark("Ctrl+S (human pace)")
    keys.chord("ctrl", "s", "Ctrl+S (human pace)")
    time.sleep(5.5)  # the whole question, about 4.5 s
    snapshot("question")
    mark("N: no instructions")
    keys.tap("n", "N: no instructions")
    time.sleep(3.0)
    for i, k in enumerate(["Left", "Left", "Right", "Right", "Left", "Right"]):
        mark("arrow %d" % (i + 1))
        keys.tap(k, "arrow %d %s" % (i + 1, k))
        time.sleep(0.9)
    mark("D: distance")
    keys.tap("d", "D: distance")
    time.sleep(3.0)
    mark("Q: quit")
    keys.tap("q", "Q: quit")
    time.sleep(4.0)
    snapshot("after the game")

    mark("Ctrl+H: voice dialog")
    keys.chord("ctrl", "h", "Ctrl+H: voice dialog")
    time.sleep(4.0)
    snapshot("voice dialog")
    mark("Tab 1")
    keys.tap("Tab", "Tab 1")
    time.sleep(3.0)
    mark("Tab 2")
    keys.tap("Tab", "Tab 2")
    time.sleep(3.0)
    mark("Esc")
    keys.tap("Escape", "Esc")
    time.sleep(3.0)
    snapshot("end")
    mark("end")

    # Ctrl and S within milliseconds: the program gets Ctrl's key-down only
    # after the screen reader has passed it on, which may be after the run
    # has begun and its first print is being spoken.
    # Without a window manager nobody gives the main window back its focus
    # when the dialog closes; a desktop would.
    subprocess.run(["xdotool", "windowfocus", "--sync", win], check=False)
    time.sleep(2.5)
    mark("Ctrl+S (fast chord)")
    keys.together(["ctrl", "s"], "down", "Ctrl+S (fast chord)")
    time.sleep(0.08)
    keys.together(["s", "ctrl"], "up", "Ctrl+S (fast chord)")
    time.sleep(5.5)
    mark("N, Q: leave the game")
    keys.tap("n", "N, Q: leave the game")
    time.sleep(2.0)
    keys.tap("q", "N, Q: leave the game")
    time.sleep(5.0)

    # Ctrl still held while the question is printed: Orca speaks inserted
    # text whose likely cause is a command, that is when the last key event
    # it saw carried Ctrl.
    mark("Ctrl+S, Ctrl held")
    # Orca never sees S go down (Qt takes the short-cut before its bridge
    # forwards the key); it sees S come up with Ctrl held, and speaks the
    # question if it handles the insertion after that and before Ctrl is up.
    keys.chord("ctrl", "s", "Ctrl+S, Ctrl held", lead=0.08, hold=0.02, trail=0.70)
    time.sleep(5.5)
    snapshot("finish")
    mark("finish")


# ---------------------------------------------------------------- report

LINE_RE = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - (.*)$")


def parse_orca(path):
    """Orca's timestamped debug lines: (seconds, text) with continuation lines
    joined (a multi-line utterance is indented by 18 spaces)."""
    entries = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for raw in f:
            raw = raw.rstrip("\n")
            m = LINE_RE.match(raw)
            if m:
                t = int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3))
                entries.append([t, m.group(4)])
            elif entries and raw.startswith(" " * 18):
                entries[-1][1] += "\n" + raw[18:]
            elif entries:
                entries[-1][1] += "\n" + raw
    return entries


# Orca logs what it hands to speech-dispatcher as
#   SPEECH OUTPUT: 'text'{voice}          a spoken string (_speak)
#   SPEECH OUTPUT: 'Left ' {voice}        key echo: name, space, locking state
#   SPEECH OUTPUT: 'x' {voice}            one character (caret moved by one)
# and "voice=NAME" may stand between the text and the voice, which may be
# printed as a list of one.
SPEECH_RE = re.compile(r"^SPEECH OUTPUT: '(.*?)'(?: voice=(\w+))?( ?)(\[?\{[^']*'established'.*)?$", re.S)


def speech_of(entries):
    out = []
    for t, text in entries:
        if not text.startswith("SPEECH OUTPUT: '"):
            continue
        m = SPEECH_RE.match(text)
        if not m:
            out.append({"t": t, "text": text[len("SPEECH OUTPUT: '"):], "kind": "speech"})
            continue
        utter, spaced = m.group(1), m.group(3) == " "
        if spaced and utter.endswith(" ") and utter.strip():
            kind = "key echo"
        elif spaced:
            kind = "character"
        else:
            kind = "speech"
        out.append({"t": t, "text": utter, "kind": kind})
    return out


APP_EVENT_RE = re.compile(r"^EVENT MANAGER: (\S+) for (.*) in \[application \| kalmira\]")


def events_of(entries):
    """The program's accessibility events as Orca received them."""
    out = []
    for t, text in entries:
        m = APP_EVENT_RE.match(text.split("\n")[0])
        if m:
            out.append({"t": t, "text": "%s %s" % (m.group(1), m.group(2)[:90])})
    return out


def read_audio(path):
    """Float stereo samples: per 5 ms block, the peak level and the zero
    crossings of the left channel and of its first difference."""
    block = RATE // 200
    levels = []
    try:
        with open(path, "rb") as f:
            while True:
                chunk = f.read(block * FRAME_BYTES)
                if len(chunk) < FRAME_BYTES:
                    break
                a = array.array("f")
                a.frombytes(chunk[: len(chunk) // 4 * 4])
                left = a[0::2]
                peak = max(map(abs, left)) if left else 0.0
                zc = zd = 0
                prev = left[0] if left else 0.0
                prev_d = 0.0
                for x in left:
                    if (prev < 0) != (x < 0):
                        zc += 1
                    d = x - prev
                    if (prev_d < 0) != (d < 0):
                        zd += 1
                    prev, prev_d = x, d
                levels.append((peak, zc, zd))
    except FileNotFoundError:
        pass
    return levels


def sample_time(clock_samples, frame):
    """Wall time at which the given frame was written to the file."""
    pts = [(t, size // FRAME_BYTES) for t, size in clock_samples if size > 0]
    if not pts:
        return None
    for (t0, f0), (t1, f1) in zip(pts, pts[1:]):
        if f0 <= frame <= f1:
            if f1 == f0:
                return t0
            return t0 + (t1 - t0) * (frame - f0) / (f1 - f0)
    t0, f0 = pts[0] if frame < pts[0][1] else pts[-1]
    return t0 + (frame - f0) / RATE


def stretches(levels, clock_samples, threshold=0.003, gap_blocks=16):
    """Non-silent stretches (joined across gaps under 80 ms) with wall times.
    The sound bank's tones are stepped waves whose first difference rings
    (it crosses zero about seven times as often as the wave); a voice's
    difference crosses about twice as often: that tells tone from speech."""
    block = RATE // 200
    runs = []
    start = None
    last_loud = None
    for i, lv in enumerate(levels):
        if lv[0] > threshold:
            if start is None:
                start = i
            last_loud = i
        elif start is not None and i - last_loud > gap_blocks:
            runs.append((start, last_loud))
            start = None
    if start is not None:
        runs.append((start, last_loud))
    out = []
    for a, b in runs:
        loud = [levels[i] for i in range(a, b + 1) if levels[i][0] > threshold]
        zc = sum(lv[1] for lv in loud)
        zd = sum(lv[2] for lv in loud)
        ratio = zd / zc if zc else 0.0
        kind = "tone" if ratio > 4.0 else "speech"
        t0 = sample_time(clock_samples, a * block)
        t1 = sample_time(clock_samples, (b + 1) * block)
        out.append({"t0": t0, "t1": t1, "kind": kind, "ratio": round(ratio, 2),
                    "peak": round(max(lv[0] for lv in loud), 3)})
    return out


def is_key_echo(s):
    return s["kind"] == "key echo"


def estimate_duration(text):
    """How long Orca's voice takes to say the text: espeak-ng at speech-
    dispatcher's default rate, written to stdout and counted."""
    try:
        r = subprocess.run(["espeak-ng", "-v", "en", "-s", "175", "--stdout", text],
                           capture_output=True, timeout=20)
        return max(0, len(r.stdout) - 44) / 2 / 22050
    except Exception:
        return 0.08 * len(text)


def printed_lines(snapshots):
    lines = set()
    for snap in snapshots.values():
        for content in snap["texts"]:
            for line in content.split("\n"):
                line = line.strip()
                if len(line) >= 4:
                    lines.add(line)
    return lines


def norm(s):
    return re.sub(r"\s+", " ", s).strip().lower()


def overlapping(s, prog, min_s=0.03):
    """The program's speech stretches that sound together with Orca's
    utterance s for longer than min_s."""
    out = []
    for p in prog:
        if p["t0"] is None or p["kind"] != "speech":
            continue
        lo, hi = max(s["t"], p["t0"]), min(s["end"], p["t1"])
        if hi - lo > min_s:
            out.append((p, hi - lo))
    return out


def command_line_checks(check, info, speech, prog, keys, marks):
    """The command line beside Orca: with the program's key echo as sounds
    the two never speak at once; after each Enter the program answers."""
    def span(prefix):
        t0 = next(m["t"] for m in marks if m["step"].startswith(prefix))
        later = [m["t"] for m in marks if m["t"] > t0]
        return t0, min(later) if later else t0 + 10

    typed0 = span("type 10")[0]
    typed1 = span("F1")[0]
    together, echo_together = [], []
    for s in speech:
        if not (typed0 <= s["t"] <= typed1):
            continue
        for p, both in overlapping(s, prog):
            line = "%s %r with program speech %s-%s (%d ms together)" % (
                clock(s["t"]), s["text"][:50], clock(p["t0"])[6:], clock(p["t1"])[6:], both * 1000)
            (echo_together if is_key_echo(s) or s["kind"] == "character" else together).append(line)
    check("Orca (but its key echo) and the program never speak at once at the command line",
          not together, "; ".join(together) or "no overlap")

    # A kept line is silent (as in the classic interpreters); what follows
    # an Enter there is told apart.
    unanswered = []
    for prefix in ("type 10", "type LIST", "type RUN", "type PRINT"):
        t0, t1 = span(prefix)
        enter = [k for k in keys if k["key"] == "Return" and t0 <= k["t"] < t1]
        if not enter:
            unanswered.append("%s: no Enter" % prefix)
            continue
        heard = [p for p in prog if p["t0"] is not None and p["kind"] == "speech"
                 and enter[-1]["t"] <= p["t0"] < t1]
        if prefix == "type 10":
            info.append("INFO: after Enter on the numbered line the program %s" % (
                "spoke" if heard else "was silent (the line is kept)"))
        elif not heard:
            unanswered.append("%s: silent" % prefix[5:])
        else:
            info.append("INFO: after Enter on %s the program spoke from +%d ms, %d ms in all" % (
                prefix[5:], (heard[0]["t0"] - enter[-1]["t"]) * 1000,
                sum(p["t1"] - p["t0"] for p in heard) * 1000))
    check("the program answers LIST, RUN and PRINT by voice", not unanswered,
          "; ".join(unanswered) or "LIST, RUN and PRINT answered")
    if echo_together:
        info.append("INFO: Orca's key echo over the program at the command line: " + "; ".join(echo_together))

    # With the program's echo set to characters both say each key typed.
    c0, c1 = span("echo characters")
    typed = [k for k in keys if c0 <= k["t"] < c1 and k["key"] != "Return"]
    orca_echo = program_echo = both = 0
    for k in typed:
        nxt = min([j["t"] for j in typed if j["t"] > k["t"]] + [k["t"] + 0.6])
        o = any(k["t"] <= s["t"] < nxt and (is_key_echo(s) or s["kind"] == "character") for s in speech)
        p = any(p["t0"] is not None and p["kind"] == "speech" and k["t"] <= p["t0"] < nxt for p in prog)
        orca_echo += o
        program_echo += p
        both += o and p
    info.append("INFO: echo set to characters: of %d keys typed, Orca echoed %d, the program spoke %d, "
                "both %d" % (len(typed), orca_echo, program_echo, both))


def report(args):
    with open(os.path.join(args.out, "session.json")) as f:
        sess = json.load(f)
    entries = parse_orca(os.path.join(args.out, "orca-debug.log"))
    speech = speech_of(entries)
    events = events_of(entries)
    levels = read_audio(args.audio)
    prog = stretches(levels, sess["audio_clock"])
    with open(os.path.join(args.out, "program-audio.json"), "w") as f:
        json.dump(prog, f, indent=1)
    for s in speech:
        s["dur"] = estimate_duration(s["text"])
    # Orca interrupts itself: an utterance ends when the next one begins.
    for a, b in zip(speech, speech[1:]):
        a["end"] = min(a["t"] + a["dur"], b["t"])
    if speech:
        speech[-1]["end"] = speech[-1]["t"] + speech[-1]["dur"]

    keys = [k for k in sess["keys"] if k["kind"] == "down"]
    t_first = sess["marks"][0]["t"] - 3.5
    t_end = sess["marks"][-1]["t"]

    # ---- timeline
    rows = []
    for k in sess["keys"]:
        rows.append((k["t"], "KEY   ", "%s %s   [%s]" % (k["key"], k["kind"], k["step"])))
    for s in speech:
        if s["t"] >= t_first - 1:
            rows.append((s["t"], "ORCA  ", "%r %s (~%d ms)" % (s["text"], s["kind"], s["dur"] * 1000)))
    for p in prog:
        if p["t0"] is not None:
            rows.append((p["t0"], "PROG  ", "%s %d ms (peak %.3f, zero-crossing ratio %.1f)" % (
                p["kind"], (p["t1"] - p["t0"]) * 1000, p["peak"], p["ratio"])))
    for e in events:
        if e["t"] >= t_first:
            rows.append((e["t"], "EVENT ", e["text"][:150]))
    rows.sort(key=lambda r: r[0])
    marks = sess["marks"]
    with open(os.path.join(args.out, "timeline.txt"), "w") as f:
        mi = 0
        last_key = None
        for t, who, what in rows:
            while mi < len(marks) and marks[mi]["t"] <= t:
                f.write("\n== %s\n" % marks[mi]["step"])
                mi += 1
            if who.startswith("KEY") and "down" in what:
                last_key = t
            rel = "" if last_key is None else "+%5d ms" % ((t - last_key) * 1000)
            f.write("%s %s %s %s\n" % (clock(t), rel, who, what))

    # ---- checks
    results = []

    def check(name, ok, detail):
        results.append((name, ok, detail))

    printed = printed_lines(sess["snapshots"])
    spoken_printed = []
    for s in speech:
        if s["t"] < t_first:
            continue
        n = norm(s["text"])
        if len(n) < 4:
            continue
        for line in printed:
            ln = norm(line)
            if ln and (ln in n or (len(n) >= 8 and n in ln)):
                spoken_printed.append("%s %r" % (clock(s["t"]), s["text"][:80]))
                break
    check("Orca spoke no printed text", not spoken_printed,
          "; ".join(spoken_printed) or "none of %d printed lines" % len(printed))

    info = []
    if sess.get("session") == "cmdline":
        command_line_checks(check, info, speech, prog, keys, marks)
    else:
        arrows = [k for k in keys if k["key"] in ("Left", "Right")]
        bad = []
        for k in arrows:
            for s in speech:
                if k["t"] <= s["t"] <= k["t"] + 0.4 and not is_key_echo(s):
                    bad.append("%s +%d ms %r" % (k["key"], (s["t"] - k["t"]) * 1000, s["text"]))
        check("only Orca's key echo within 400 ms of an arrow", not bad,
              "; ".join(bad) or "%d arrows" % len(arrows))

        f2 = next(k for k in keys if k["key"] == "F2")
        nxt = min(k["t"] for k in keys if k["t"] > f2["t"])
        heard = [p for p in prog if p["t0"] is not None and f2["t"] <= p["t0"] < nxt]
        check("F2 before the first run is heard from the program", bool(heard),
              "program audio %s" % ", ".join("+%d ms %s %d ms" % ((p["t0"] - f2["t"]) * 1000, p["kind"],
                                                                  (p["t1"] - p["t0"]) * 1000) for p in heard)
              if heard else "program silent until the next key")

        dlg0 = next(m["t"] for m in marks if m["step"].startswith("Ctrl+H"))
        dlg1 = next(m["t"] for m in marks if m["step"] == "end")
        overlaps, echo_overlaps = [], []
        for s in speech:
            if not (dlg0 <= s["t"] <= dlg1):
                continue
            for p in prog:
                if p["t0"] is None or p["kind"] != "speech":
                    continue
                lo, hi = max(s["t"], p["t0"]), min(s["end"], p["t1"])
                if hi - lo > 0.03:
                    (echo_overlaps if is_key_echo(s) else overlaps).append(
                        "%s %r with program speech %s-%s (%d ms together)" % (
                            clock(s["t"]), s["text"][:50], clock(p["t0"])[6:], clock(p["t1"])[6:],
                            (hi - lo) * 1000))
                    break
        check("Orca and the program never speak at once in the voice dialog", not overlaps,
              "; ".join(overlaps) or "no overlap")

        # The run's first print, spoken after a person's chord and after a fast
        # one: a key that went down before the print must not cut it short.
        def question_audio(step):
            s_key = next(k for k in keys if k["step"] == step and k["key"] == "s")
            later = [k["t"] for k in keys if k["t"] > s_key["t"] and k["key"] != "ctrl"]
            until = min(later + [s_key["t"] + 5.5])
            parts = [p for p in prog if p["t0"] is not None and p["kind"] == "speech"
                     and s_key["t"] <= p["t0"] < until]
            return s_key, parts, sum(p["t1"] - p["t0"] for p in parts)

        human_key, human_parts, human_len = question_audio("Ctrl+S (human pace)")
        fast_key, fast_parts, fast_len = question_audio("Ctrl+S (fast chord)")
        first_cut = ""
        if fast_parts:
            first_cut = ", first stretch +%d ms, %d ms long" % (
                (fast_parts[0]["t0"] - fast_key["t"]) * 1000,
                (fast_parts[0]["t1"] - fast_parts[0]["t0"]) * 1000)
        check("the first question is spoken whole after a fast Ctrl+S",
              human_len > 0 and fast_len >= 0.8 * human_len,
              "speech after a person's Ctrl+S %d ms, after a fast one %d ms%s" % (
                  human_len * 1000, fast_len * 1000, first_cut))

        if echo_overlaps:
            info.append("INFO: Orca's key echo over the program in the voice dialog: " + "; ".join(echo_overlaps))
    with open(os.path.join(args.out, "a11y-status.txt")) as f:
        for line in f:
            info.append("INFO: accessibility status " + line.strip())

    with open(os.path.join(args.out, "report.txt"), "w") as f:
        for name, ok, detail in results:
            line = "%s: %s -- %s" % ("PASS" if ok else "FAIL", name, detail)
            print(line)
            f.write(line + "\n")
        for line in info:
            print(line)
            f.write(line + "\n")
        passed = sum(1 for r in results if r[1])
        summary = "orca-session: %d passed, %d failed" % (passed, len(results) - passed)
        print(summary)
        f.write(summary + "\n")
    return 0 if all(r[1] for r in results) else 1


def run_orca(argv):
    """Orca as /usr/bin/orca runs it, but with its debug log written line by
    line: Orca keeps the log in a block buffer that only a clean exit
    flushes, and Orca handles SIGTERM only when an event wakes its Python
    code, so a stopped session could otherwise lose the last seconds.
    Running under python3 rather than as "orca" also keeps Orca's check for
    other Orca processes (pgrep -x orca) from refusing a second session."""
    import builtins
    import runpy
    log = argv[argv.index("--debug-file") + 1] if "--debug-file" in argv else None
    real_open = builtins.open

    def line_buffered_open(file, mode="r", buffering=-1, *args, **kwargs):
        if log is not None and file == log and "w" in mode:
            buffering = 1
        return real_open(file, mode, buffering, *args, **kwargs)

    builtins.open = line_buffered_open
    sys.argv = ["orca"] + argv
    runpy.run_path("/usr/bin/orca", run_name="__main__")
    return 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "orca":
        return run_orca(sys.argv[2:])
    p = argparse.ArgumentParser()
    p.add_argument("command", choices=["drive", "report"])
    p.add_argument("--out", required=True)
    p.add_argument("--audio", required=True)
    p.add_argument("--pid", type=int)
    p.add_argument("--session", choices=["game", "cmdline"], default="game")
    args = p.parse_args()
    return drive(args) if args.command == "drive" else report(args)


if __name__ == "__main__":
    sys.exit(main())
