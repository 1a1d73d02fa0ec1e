#!/usr/bin/env python3
"""Known answers for the character escapes and the property tables they read,
written from the plain rules of string and character literals, not from the
library's tables.

Re-run from the repository root:
    python3 tools/unicode/gen_escape_cases.py
It reads tools/unicode/ucd_17.0.0.tsv (Unicode 17.0 ranges, see dump_ucd.mjs)
and writes
    tests/core/unicode/data/properties.tsv  ranges (first, last, hex) of the
        code points that are shown as themselves ("graphic": letters, marks,
        numbers, punctuation, symbols, and the space) and of the grapheme
        extenders, one "graphic"/"extend" line per range;
    tests/core/fmt/data/escape_cases.tsv  "kind<TAB>input hex<TAB>expected hex"
        for the escape forms of a table of tricky texts.
Before writing, it checks the Unicode 17.0 data against this Python's own
unicodedata (an older Unicode version): every code point that Python knows
must be graphic in both or in neither, except those whose category changed
between the versions (listed and bounded below). Deterministic (fixed seed).
"""
import os
import random
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
DATA = os.path.join(HERE, "ucd_17.0.0.tsv")

GRAPHIC_MAJOR = "LMNPS"  # first letter of the general category


def load():
    ranges = {}
    for line in open(DATA):
        if line.startswith("#"):
            continue
        name, a, b = line.rstrip("\n").split("\t")
        ranges.setdefault(name, []).append((int(a, 16), int(b, 16)))
    return ranges


R = load()
# Everything not listed under a C* or Z* category in the dump is graphic.
NOT_GRAPHIC = bytearray(0x110000)
for cat in ("Cc", "Cf", "Cn", "Co", "Cs", "Zl", "Zp", "Zs"):
    for a, b in R[cat]:
        NOT_GRAPHIC[a:b + 1] = b"\x01" * (b - a + 1)
NOT_GRAPHIC[0x20] = 0
EXTEND = bytearray(0x110000)
for a, b in R["Grapheme_Extend"]:
    EXTEND[a:b + 1] = b"\x01" * (b - a + 1)


def graphic(c):
    return not NOT_GRAPHIC[c]


def cross_check_with_python():
    changed = []
    for c in range(0x110000):
        cat = unicodedata.category(chr(c))
        if cat == "Cn":
            continue  # unknown to this Python: may be assigned since
        py = cat[0] in GRAPHIC_MAJOR or c == 0x20
        if py != graphic(c):
            changed.append(c)
    # A handful of characters changed category between versions; a broken
    # dump would disagree on thousands.
    if len(changed) > 16:
        sys.exit("Unicode data disagrees with unicodedata %s on %d code points: %s" %
                 (unicodedata.unidata_version, len(changed), [hex(c) for c in changed[:20]]))
    # Every nonspacing and enclosing mark is a grapheme extender.
    for cat in ("Mn", "Me"):
        for a, b in R[cat]:
            assert all(EXTEND[c] for c in range(a, b + 1)), (cat, hex(a))


def uhex(c):
    return "\\u{%x}" % c


# The escapes, as a reader of string and character literals writes them.
SIMPLE = {0: "\\0", 9: "\\t", 10: "\\n", 13: "\\r", 0x5C: "\\\\"}


def debug_char_body(c, quote, extend):
    """`quote` is the character that closes the literal ('"', "'" or both)."""
    if c in SIMPLE:
        return SIMPLE[c]
    if chr(c) in quote:
        return "\\" + chr(c)
    if extend and EXTEND[c]:
        return uhex(c)
    return chr(c) if graphic(c) else uhex(c)


def str_debug(s):
    return '"' + "".join(debug_char_body(ord(ch), '"', True) for ch in s) + '"'


def char_debug(c):
    return "'" + debug_char_body(c, "'", True) + "'"


def str_escape_debug(s):
    # Only a leading extender is escaped: after another character it joins it.
    return "".join(debug_char_body(ord(ch), "'\"", i == 0) for i, ch in enumerate(s))


def char_escape_default(c):
    if c in (9, 10, 13):
        return SIMPLE[c]
    if chr(c) in "\\'\"":
        return "\\" + chr(c)
    if 0x20 <= c <= 0x7E:
        return chr(c)
    return uhex(c)


def byte_escape(b):
    if b in (9, 10, 13):
        return SIMPLE[b]
    if chr(b) in "\\'\"":
        return "\\" + chr(b)
    if 0x20 <= b <= 0x7E:
        return chr(b)
    return "\\x%02x" % b


def split_bytes(data):
    """(valid text or None, invalid byte) pieces: Python's decoder marks each
    byte it cannot decode with surrogateescape."""
    out = []
    for ch in data.decode("utf-8", "surrogateescape"):
        c = ord(ch)
        out.append((None, c - 0xDC00) if 0xDC80 <= c <= 0xDCFF else (ch, None))
    return out


def bytestr_debug(data):
    out = ['"']
    for ch, bad in split_bytes(data):
        if ch is None:
            out.append(byte_escape(bad))
        elif ord(ch) == 0:
            out.append("\\0")
        elif ord(ch) < 0x80:
            out.append(byte_escape(ord(ch)))
        else:
            out.append(debug_char_body(ord(ch), "'\"", True))
    return "".join(out) + '"'


def lossy_debug(data):
    out = ['"']
    for ch, bad in split_bytes(data):
        out.append("\\x%02X" % bad if ch is None else debug_char_body(ord(ch), '"', True))
    return "".join(out) + '"'


INTERESTING = [
    0x00, 0x01, 0x07, 0x09, 0x0A, 0x0B, 0x0D, 0x1B, 0x1F, 0x20, 0x22, 0x27, 0x41, 0x5C, 0x7E,
    0x7F, 0x80, 0x85, 0x9F, 0xA0, 0xA1, 0xAD, 0xE9, 0xFF, 0x300, 0x301, 0x34F, 0x378, 0x483,
    0x488, 0x5D0, 0x61C, 0x903, 0x93C, 0x1160, 0x180E, 0x200B, 0x200C, 0x200D, 0x200E, 0x2028,
    0x2029, 0x202F, 0x2060, 0x20E3, 0x3000, 0x3099, 0xAC00, 0xD7A3, 0xE000, 0xF8FF, 0xFE0F,
    0xFEFF, 0xFFF9, 0xFFFD, 0xFFFE, 0xFFFF, 0x10000, 0x1000C, 0x1D165, 0x1D173, 0x1F3FB,
    0x1F600, 0x1FFFF, 0x20000, 0x2A6DF, 0x2A6E0, 0x2FFFF, 0x31350, 0x33479, 0x3347A, 0xE0001,
    0xE0020, 0xE007F, 0xE0100, 0xE01EF, 0xE01F0, 0xF0000, 0xFFFFD, 0x10FFFF,
]

TEXTS = [
    "", "abc", "a\"b'c", "\0\t\r\n\\", "\x01\x1f\x7f", "\x80\x9f", "caf\u00e9", "h\u00e9llo",
    "\u0301", "e\u0301", "\u0301\u0301x", "a\u200db", "\u200d", "\ufe0f", "\u2764\ufe0f",
    "\U0001F44D\U0001F3FB", "\ufffd", "\U0001F600", "\u00a0\u00ad\u200b\u3000\ue000",
    "\u00a1", "\U0010FFFF", "\U000E0001", "\U000F0000", "\u0378", "\ufeffBOM",
    "line\u2028sep", "tab\there", "quote\"s'", "\\\\", "x" * 40 + "\n" + "y" * 40,
    "\u05d0\u05d1", "\u0e01\u0e33", "\uac00\u1160", "\U0002A6E0\U00033479\U0003347A",
]


def utf8(s):
    return s.encode("utf-8").hex()


def main():
    cross_check_with_python()
    rnd = random.Random(17)
    texts = list(TEXTS)
    for _ in range(300):
        n = rnd.randrange(1, 12)
        texts.append("".join(chr(rnd.choice(INTERESTING + [0x61, 0x62, 0x20] * 8))
                             for _ in range(n)))
    byte_inputs = [b"", b"abc", b"\x80", b"\xa0", b"a\xffb", b"\xe2\x82", b"\xe2\x82a",
                   b"\xf0\x9f\x98", b"\xed\xa0\x80", b"\xc0\xaf", b"\x00\x0b\x7f'\"\\",
                   "h\u00e9\u0301llo\u00a0".encode(), b"\xf4\x90\x80\x80", b"\t\r\n"]
    for _ in range(100):
        byte_inputs.append(bytes(rnd.choice([0x00, 0x27, 0x22, 0x41, 0x7F, 0x80, 0xA0, 0xC3,
                                             0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0xCC, 0x81,
                                             0xFF, 0x0A])
                                 for _ in range(rnd.randrange(1, 10))))

    rows = []
    for s in texts:
        rows.append(("str_debug", utf8(s), utf8(str_debug(s))))
        rows.append(("str_escape_debug", utf8(s), utf8(str_escape_debug(s))))
        rows.append(("str_escape_default", utf8(s),
                     utf8("".join(char_escape_default(ord(c)) for c in s))))
        rows.append(("str_escape_unicode", utf8(s), utf8("".join(uhex(ord(c)) for c in s))))
    for c in INTERESTING:
        rows.append(("char_debug", "%x" % c, utf8(char_debug(c))))
        rows.append(("char_escape_default", "%x" % c, utf8(char_escape_default(c))))
    for b in range(256):
        rows.append(("byte_escape", "%02x" % b, utf8(byte_escape(b))))
    for b in byte_inputs:
        rows.append(("bytestr_debug", b.hex(), utf8(bytestr_debug(b))))
        rows.append(("lossy_debug", b.hex(), utf8(lossy_debug(b))))
        rows.append(("escape_ascii", b.hex(), utf8("".join(byte_escape(x) for x in b))))

    os.makedirs(os.path.join(ROOT, "tests", "core", "fmt", "data"), exist_ok=True)
    with open(os.path.join(ROOT, "tests", "core", "fmt", "data", "escape_cases.tsv"), "w") as f:
        f.write("# Generated by tools/unicode/gen_escape_cases.py; do not edit.\n")
        f.write("# kind\tinput (hex: UTF-8, bytes, or a code point)\texpected output (UTF-8 hex)\n")
        seen = set()
        for r in rows:
            if r not in seen:
                seen.add(r)
                f.write("\t".join(r) + "\n")

    os.makedirs(os.path.join(ROOT, "tests", "core", "unicode", "data"), exist_ok=True)
    with open(os.path.join(ROOT, "tests", "core", "unicode", "data", "properties.tsv"), "w") as f:
        f.write("# Generated by tools/unicode/gen_escape_cases.py from Unicode 17.0; do not edit.\n")
        f.write("# property\tfirst\tlast (hex, inclusive)\n")
        for name, pred in (("graphic", graphic), ("extend", lambda c: EXTEND[c])):
            c = 0
            while c < 0x110000:
                if pred(c):
                    s = c
                    while c < 0x110000 and pred(c):
                        c += 1
                    f.write("%s\t%x\t%x\n" % (name, s, c - 1))
                else:
                    c += 1


if __name__ == "__main__":
    main()
