#!/usr/bin/env python3
"""Writes the shipped keyboard files from their readable UTF-8 sources.

    tools/keyboard/czech.kbt.txt  ->  data/czech.kbt
    tools/keyboard/names.tsv      ->  data/czech.kky, data/english.kky, data/slovak.kky

The program reads these files as Windows-1250 text, so they are written in
that code page with CR LF line ends. The sources are checked first: a chord
must be ascending dot numbers, no two characters of a section may share a
chord, no character may take a sign's chord, and every printable character of
the code page must have a name in every language.

    python3 tools/make_keyboard_files.py          write the files
    python3 tools/make_keyboard_files.py --check  only tell whether they are current
"""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCES = ROOT / "tools" / "keyboard"
DATA = ROOT / "data"

CODE_PAGE = "cp1250"
UNDEFINED = {0x81, 0x83, 0x88, 0x90, 0x98}
PRINTABLE = [c for c in range(32, 256) if c != 127 and c not in UNDEFINED]
LANGUAGES = ("czech", "english", "slovak")

# What the program's tables hold.
PREFIX_CAPACITY = 10
CHAR_CAPACITY = 254
ECHO_CAPACITY = 256


class SourceError(Exception):
    pass


def encode(text, where):
    try:
        return text.encode(CODE_PAGE)
    except UnicodeEncodeError as e:
        raise SourceError(f"{where}: {text!r} is not in Windows-1250") from e


def check_chord(dots, where):
    if not dots or any(d not in "123456" for d in dots) or list(dots) != sorted(set(dots)):
        raise SourceError(f"{where}: {dots!r} is not ascending dot numbers 1 to 6")


def check_braille_table(lines):
    """Checks the table against the way the program reads it."""
    prefixes = {}
    section = None
    chords = {}
    entries = 0
    for number, line in enumerate(lines, 1):
        where = f"czech.kbt.txt:{number}"
        encode(line, where)
        if line.startswith("["):
            if section is not None and section != "prefixes":
                entries += 1  # the header that ends a character section takes a slot
            section = line[1:-1]
            if not line.endswith("]"):
                raise SourceError(f"{where}: header without ']'")
            if section.startswith("#") and section not in prefixes:
                raise SourceError(f"{where}: section {section} has no prefix")
            chords = {}
            continue
        if section is None:
            continue  # the file's own comments
        if not line:
            continue
        if "=" not in line:
            raise SourceError(f"{where}: no '='")
        text, dots = line.split("=", 1)
        check_chord(dots, where)
        if section == "prefixes":
            if not text.startswith("#"):
                raise SourceError(f"{where}: a prefix name begins with '#'")
            if dots in prefixes.values():
                raise SourceError(f"{where}: chord {dots} is already a prefix")
            prefixes[text] = dots
            continue
        if not text:
            raise SourceError(f"{where}: empty character")
        if dots in prefixes.values():
            raise SourceError(f"{where}: chord {dots} is a prefix and can never give {text!r}")
        if dots in chords:
            raise SourceError(f"{where}: chord {dots} already gives {chords[dots]!r}")
        chords[dots] = text
        entries += 1
    if len(prefixes) > PREFIX_CAPACITY:
        raise SourceError(f"{len(prefixes)} prefixes, the program holds {PREFIX_CAPACITY}")
    if entries > CHAR_CAPACITY:
        raise SourceError(f"{entries} character entries, the program holds {CHAR_CAPACITY}")


def braille_table():
    lines = (SOURCES / "czech.kbt.txt").read_text(encoding="utf-8").splitlines()
    check_braille_table(lines)
    return {"czech.kbt": b"".join(encode(line, "czech.kbt.txt") + b"\r\n" for line in lines)}


def keyboard_files():
    names = {}
    source = (SOURCES / "names.tsv").read_text(encoding="utf-8").splitlines()
    for number, line in enumerate(source, 1):
        where = f"names.tsv:{number}"
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 2 + len(LANGUAGES):
            raise SourceError(f"{where}: expected code, character and {len(LANGUAGES)} names")
        code = int(fields[0])
        shown = fields[1]
        character = chr(int(shown[2:], 16)) if shown.startswith("U+") else shown
        if bytes([code]).decode(CODE_PAGE, errors="replace") != character:
            raise SourceError(f"{where}: code {code} is not {character!r} in Windows-1250")
        if code in names:
            raise SourceError(f"{where}: code {code} named twice")
        for name in fields[2:]:
            if not name or name != name.strip():
                raise SourceError(f"{where}: empty name or blanks around it")
            encode(name, where)
        names[code] = fields[2:]
    missing = [c for c in PRINTABLE if c not in names]
    extra = [c for c in names if c not in PRINTABLE]
    if missing or extra:
        raise SourceError(f"names.tsv: missing codes {missing}, codes not printable {extra}")
    if len(names) > ECHO_CAPACITY:
        raise SourceError(f"{len(names)} names, the program holds {ECHO_CAPACITY}")
    files = {}
    for index, language in enumerate(LANGUAGES):
        files[f"{language}.kky"] = b"".join(
            str(code).encode("ascii") + b"=" + encode(names[code][index], "names.tsv") + b"\r\n"
            for code in PRINTABLE
        )
    return files


def main(argv):
    check_only = argv[1:] == ["--check"]
    if argv[1:] and not check_only:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        files = {**braille_table(), **keyboard_files()}
    except SourceError as e:
        print(f"make_keyboard_files: {e}", file=sys.stderr)
        return 1
    stale = []
    for name, content in files.items():
        target = DATA / name
        if target.exists() and target.read_bytes() == content:
            continue
        stale.append(name)
        if not check_only:
            target.write_bytes(content)
    if check_only and stale:
        print("make_keyboard_files: out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
