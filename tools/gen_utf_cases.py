#!/usr/bin/env python3
"""Known answers for UTF-8 validation, lossy UTF-8 and UTF-16 decoding, taken
from Python's own codecs (an independent decoder with the same maximal-subpart
replacement rule).

Re-run from the repository root after changing the case lists:
    python3 tools/gen_utf_cases.py
It rewrites tests/core/str/data/utf8_cases.tsv and utf16_cases.tsv. The output
is deterministic (fixed seed), so an unchanged script gives unchanged files.

utf8_cases.tsv, one case per line, tab-separated:
    input hex | "ok" or "<valid_up_to> <error_len or none>" | lossy output hex
utf16_cases.tsv:
    "le" or "be" | input hex | "ok <utf-8 hex>" or "err <kind>" | lossy output hex
  kind 1: odd number of bytes; kind 0: an unpaired surrogate.
"""
import os
import random

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "core", "str", "data")


def utf8_strict(b):
    try:
        b.decode("utf-8")
        return "ok"
    except UnicodeDecodeError as e:
        # A sequence cut off by the end of input has no length of its own.
        if e.reason == "unexpected end of data":
            return f"{e.start} none"
        return f"{e.start} {e.end - e.start}"


def utf8_cases():
    cases = [b"", b"a", "é".encode(), "€".encode(), "😀".encode(), b"\x7f",
             "\u0080\u07ff\u0800\uffff\U00010000\U0010ffff".encode()]
    # The documented examples.
    cases += [bytes.fromhex(h) for h in (
        "c080", "eda080", "f4908080", "f5", "6162e282", "e228a1", "e28228",
        "61f1808062", "61808062", "edbfbf", "ed9fbf", "f48fbfbf")]
    # Every byte alone; then one lead of each class (continuation, C0-C1,
    # C2-DF, E0, E1-EC, ED, EE-EF, F0, F1-F3, F4, F5-FF, at both ends of each
    # range) before each boundary of the continuation ranges.
    cases += [bytes([b]) for b in range(0x100)]
    leads = (0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF,
             0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF)
    for lead in leads:
        for nxt in (0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0):
            cases.append(bytes([lead, nxt]))
            cases.append(bytes([lead, nxt, 0x80, 0x80, 0x61]))
    # Three- and four-byte leads with a bad third or fourth byte, and cut off
    # after each byte.
    for lead, second in ((0xE0, 0xA0), (0xE1, 0x80), (0xED, 0x9F), (0xEF, 0xBF),
                         (0xF0, 0x90), (0xF1, 0x80), (0xF3, 0xBF), (0xF4, 0x8F)):
        for third in (0x7F, 0x80, 0xBF, 0xC0):
            cases.append(bytes([lead, second, third]))
            cases.append(bytes([lead, second, third, 0x62]))
            for fourth in (0x7F, 0x80, 0xBF, 0xC0):
                cases.append(bytes([0x61, lead, second, third, fourth, 0x62]))
    # Overlongs, surrogates and values above U+10FFFF.
    cases += [bytes.fromhex(h) for h in (
        "c0af", "c1bf", "e080af", "e09fbf", "f08080af", "f08fbfbf", "eda080edb080",
        "f4908080", "f7bfbfbf", "f888808080", "fc8480808080", "fe", "ff")]
    # ASCII runs of every length around the 8-, 16- and 64-byte steps, then a
    # fault or a multi-byte character, then more ASCII.
    for n in list(range(0, 34)) + [63, 64, 65, 127, 128, 129]:
        run = bytes(0x41 + i % 26 for i in range(n))
        for tail in (b"\x80", b"\xe2\x82", "é".encode() + b"xyz", b"\xff" + run[:5],
                     "€".encode() + run[:9]):
            cases.append(run + tail)
    rng = random.Random(4)
    pieces = [b"a", b"Z", b" ", "é".encode(), "ß".encode(), "中".encode(),
              "文".encode(), "😀".encode(), "\U0010ffff".encode(), b"\x80", b"\xbf",
              b"\xc3", b"\xe2\x82", b"\xf0\x9f\x98", b"\xed\xa0\x80", b"\xc0\x80",
              b"\xf4\x90\x80\x80", b"\xff"]
    for _ in range(250):
        if rng.random() < 0.3:
            b = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 24)))
        else:
            b = b"".join(rng.choice(pieces) for _ in range(rng.randrange(1, 30)))
        cases.append(b)
    seen = set()
    out = []
    for b in cases:
        if b in seen:
            continue
        seen.add(b)
        lossy = b.decode("utf-8", "replace").encode("utf-8")
        out.append(f"{b.hex()}\t{utf8_strict(b)}\t{lossy.hex()}\n")
    return out


def utf16_expect(order, b):
    codec = "utf-16-le" if order == "le" else "utf-16-be"
    even = b[: len(b) & ~1]
    # Python merges an odd trailing byte into a preceding broken surrogate;
    # here the trailing byte is always one U+FFFD of its own, so the units are
    # decoded by Python and the byte is accounted for separately.
    lossy = even.decode(codec, "replace")
    if len(b) % 2:
        lossy += "\ufffd"
    lossy = lossy.encode("utf-8")
    if len(b) % 2:
        return "err 1", lossy
    try:
        return "ok " + b.decode(codec).encode("utf-8").hex(), lossy
    except UnicodeDecodeError:
        return "err 0", lossy


def utf16_cases():
    unit_seqs = [
        [], [0x61], [0xD800, 0x0061], [0xD800], [0xDC00], [0xDBFF, 0xDFFF],
        [0xD800, 0xDC00], [0xDC00, 0xD800], [0xD800, 0xD800, 0xDC00],
        [0xD83D, 0xDE00, 0x0041], [0xFFFF, 0xFFFE, 0x0000], [0xE000, 0xD7FF],
        [0x0061, 0xDC00, 0x0062], [0xD800, 0xDBFF, 0xDFFF], [0x00E9, 0x4E2D, 0xD834, 0xDD1E],
    ]
    rng = random.Random(16)
    pool = [0x0041, 0x00E9, 0x07FF, 0x0800, 0x4E2D, 0xFFFD, 0xD7FF, 0xE000,
            0xD800, 0xDBFF, 0xDC00, 0xDFFF]
    for _ in range(80):
        seq = []
        for _ in range(rng.randrange(1, 12)):
            r = rng.random()
            if r < 0.3:
                hi = rng.randrange(0xD800, 0xDC00)
                seq += [hi, rng.randrange(0xDC00, 0xE000)]
            elif r < 0.7:
                seq.append(rng.choice(pool))
            else:
                seq.append(rng.randrange(0x10000))
        unit_seqs.append(seq)
    out = []
    for order in ("le", "be"):
        bo = "little" if order == "le" else "big"
        for seq in unit_seqs:
            b = b"".join(u.to_bytes(2, bo) for u in seq)
            variants = [b, b + b"\x62"]
            if b:
                variants.append(b[:-1])
            for v in variants:
                strict, lossy = utf16_expect(order, v)
                out.append(f"{order}\t{v.hex()}\t{strict}\t{lossy.hex()}\n")
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    header = "# Generated by tools/gen_utf_cases.py from Python's codecs; do not edit.\n"
    with open(os.path.join(OUT, "utf8_cases.tsv"), "w") as f:
        f.write(header)
        f.writelines(utf8_cases())
    with open(os.path.join(OUT, "utf16_cases.tsv"), "w") as f:
        f.write(header)
        f.writelines(utf16_cases())


if __name__ == "__main__":
    main()
