#!/usr/bin/env python3
"""Generates the Unicode tables that the character escapes read: the
printable-character tables and the grapheme-extender skip-search table.

Re-run from the repository root after changing this script or the data:
    python3 tools/unicode/gen_tables.py
then clang-format the written files. It reads tools/unicode/ucd_17.0.0.tsv
(written by tools/unicode/dump_ucd.mjs from the Unicode 17.0 data) and writes
    library/core/src/unicode/printable_tables.{hpp,cpp}
    library/core/src/unicode/unicode_data_tables.{hpp,cpp}
The output is deterministic.

Unprintable: general categories Cc, Cf, Cs, Co, Cn, Zl, Zp, and Zs other
than U+0020. In planes 0 and 1, unprintable ranges of one or two code points
are listed as singletons (grouped by high byte); the rest is a run-length list
of alternating printable / unprintable runs starting with printable, whose
final run is left out (the lookup's answer after the list ends is its kind),
with checkpoints every few runs so that a lookup need not walk from the start.
Planes 2 and above are checked against the fixed ranges the lookup code holds.
"""

import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ucd_17.0.0.tsv")
OUT = os.path.join(ROOT, "library", "core", "src", "unicode")
UNPRINTABLE_CATEGORIES = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs"}

# The ranges that library/core/src/unicode/printable.cpp tests directly.
HIGH_PLANE_UNPRINTABLE = [
    (0x2A6E0, 0x2A6FF), (0x2B81E, 0x2B81F), (0x2CEAE, 0x2CEAF), (0x2EBE1, 0x2EBEF),
    (0x2EE5E, 0x2F7FF), (0x2FA1E, 0x2FFFF), (0x3134B, 0x3134F), (0x3347A, 0xE00FF),
    (0xE01F0, 0x10FFFF),
]


def load():
    version = None
    props = {}
    with open(DATA) as f:
        for line in f:
            if line.startswith("#"):
                version = line[1:].strip()
                continue
            name, first, last = line.rstrip("\n").split("\t")
            props.setdefault(name, []).append((int(first, 16), int(last, 16)))
    return version, props


def member_array(ranges):
    a = bytearray(0x110000)
    for first, last in ranges:
        a[first:last + 1] = b"\x01" * (last - first + 1)
    return a


def runs_of(a, lo, hi, value):
    """[start, end) runs of code points in [lo, hi) whose entry is value."""
    out = []
    c = lo
    while c < hi:
        if a[c] == value:
            s = c
            while c < hi and a[c] == value:
                c += 1
            out.append((s, c))
        else:
            c += 1
    return out


def encode_run_lengths(lengths):
    out = []
    for v in lengths:
        # A run too long for 15 bits continues after an empty run of the other kind.
        while v > 0x7FFF:
            out += [0xFF, 0xFF, 0]
            v -= 0x7FFF
        if v < 0x80:
            out.append(v)
        else:
            out += [0x80 | (v >> 8), v & 0xFF]
    return out


def printable_plane(unprintable, plane):
    base = plane << 16
    singles, normal = [], []
    for s, e in runs_of(unprintable, base, base + 0x10000, 1):
        if e - s <= 2:
            singles.extend(range(s, e))
        else:
            normal.append((s, e))
    lengths, pos = [], base
    for s, e in normal:
        lengths += [s - pos, e - s]
        pos = e
    upper = []
    for c in singles:
        hi = (c >> 8) & 0xFF
        if upper and upper[-1][0] == hi and upper[-1][1] < 255:
            upper[-1][1] += 1
        else:
            upper.append([hi, 1])
    lower = [c & 0xFF for c in singles]
    return upper, lower, encode_run_lengths(lengths)


SKIP_EVERY = 8  # runs between two checkpoints of the run-length list


def skip_index(normal):
    """Checkpoints into the run-length list, so that a lookup starts its walk
    near its code point instead of at the start: every SKIP_EVERY runs, the
    code point reached (bits 0-15), the byte index (bits 16-27) and whether the
    next run is printable (bit 31)."""
    out, i, x, printable, runs = [], 0, 0, True, 0
    while i < len(normal):
        if runs % SKIP_EVERY == 0 and runs > 0:
            assert x < 0x10000 and i < 0x1000
            out.append(x | (i << 16) | (int(printable) << 31))
        v = normal[i]
        i += 1
        if v & 0x80:
            v = ((v & 0x7F) << 8) | normal[i]
            i += 1
        x += v
        printable = not printable
        runs += 1
    return out


def check_printable_plane(unprintable, plane, upper, lower, normal, skip):
    """Replays the lookup over the whole plane."""
    base = plane << 16
    for c in range(base, base + 0x10000):
        if c < 0x20:
            got = False
        elif c < 0x7F:
            got = True
        else:
            got = None
            hi, lo, off = (c >> 8) & 0xFF, c & 0xFF, 0
            for h, n in upper:
                if h > hi:
                    break
                if h == hi and lo in lower[off:off + n]:
                    got = False
                    break
                off += n
            if got is None:
                x, got, i = c & 0xFFFF, True, 0
                for e in skip:
                    if e & 0xFFFF > c & 0xFFFF:
                        break
                    x, got, i = (c & 0xFFFF) - (e & 0xFFFF), bool(e >> 31), (e >> 16) & 0xFFF
                while i < len(normal):
                    v = normal[i]
                    i += 1
                    if v & 0x80:
                        v = ((v & 0x7F) << 8) | normal[i]
                        i += 1
                    x -= v
                    if x < 0:
                        break
                    got = not got
        assert got == (not unprintable[c]), hex(c)


def skip_search(member):
    """Headers (21-bit end of group | offset index << 21) and offsets."""
    lengths, c, value = [], 0, 0
    while c < 0x110000:
        s = c
        while c < 0x110000 and member[c] == value:
            c += 1
        lengths.append(c - s)
        value ^= 1
    headers, offsets = [], []
    group_start, base = 0, 0
    for i, n in enumerate(lengths):
        last = i == len(lengths) - 1
        if n > 255 or last:
            # A long run ends its group: the lookup never adds a group's last offset.
            offsets.append(n if n <= 255 else 0)
            base += sum(lengths[group_start:i + 1])
            headers.append(base | (group_start << 21))
            group_start = i + 1
        else:
            offsets.append(n)
    # Groups must start at run boundaries with the parity of their index.
    assert len(offsets) == len(lengths) and len(offsets) < 2048
    return headers, offsets


def check_skip_search(member, headers, offsets):
    import bisect
    keys = [h & 0x1FFFFF for h in headers]
    for c in range(0x110000):
        i = bisect.bisect_right(keys, c)
        idx = headers[i] >> 21
        end = headers[i + 1] >> 21 if i + 1 < len(headers) else len(offsets)
        base = keys[i - 1] if i > 0 else 0
        total, acc = c - base, 0
        for _ in range(end - idx - 1):
            acc += offsets[idx]
            if acc > total:
                break
            idx += 1
        assert (idx % 2 == 1) == bool(member[c]), hex(c)


def u8_list(xs, per_line=16):
    rows = []
    for i in range(0, len(xs), per_line):
        rows.append("    " + ", ".join("0x%02x" % x for x in xs[i:i + per_line]) + ",")
    return "\n".join(rows)


def u32_list(xs, per_line=6):
    rows = []
    for i in range(0, len(xs), per_line):
        rows.append("    " + ", ".join("0x%08x" % x for x in xs[i:i + per_line]) + ",")
    return "\n".join(rows)


def banner(version):
    return ("// Generated by tools/unicode/gen_tables.py from %s; do not edit.\n"
            "// Re-run: python3 tools/unicode/gen_tables.py\n" % version)


def write(name, text):
    with open(os.path.join(OUT, name), "w") as f:
        f.write(text)


def main():
    version, props = load()
    unprintable = member_array([r for p in UNPRINTABLE_CATEGORIES for r in props[p]])
    unprintable[0x20] = 0
    high = [(s, e - 1) for s, e in runs_of(unprintable, 0x20000, 0x110000, 1)]
    if high != HIGH_PLANE_UNPRINTABLE:
        sys.exit("the unprintable ranges above plane 1 changed: %r" % high)

    planes = []
    for plane in (0, 1):
        upper, lower, normal = printable_plane(unprintable, plane)
        skip = skip_index(normal)
        check_printable_plane(unprintable, plane, upper, lower, normal, skip)
        planes.append((upper, lower, normal, skip))

    decl, defs = [], []
    for plane, (upper, lower, normal, skip) in enumerate(planes):
        flat = [x for pair in upper for x in pair]
        for nm, xs, what in (
            ("SINGLETONS%dU" % plane, flat, "(high byte, count) pairs"),
            ("SINGLETONS%dL" % plane, lower, "low bytes of the unprintable singletons"),
            ("NORMAL%d" % plane, normal, "alternating printable / unprintable run lengths"),
        ):
            decl.append("// Plane %d: %s.\nZELK_EXPORT extern const u8 %s[%d];" %
                        (plane, what, nm, len(xs)))
            defs.append("const u8 %s[%d] = {\n%s\n};" % (nm, len(xs), u8_list(xs)))
        nm = "NORMAL%d_SKIP" % plane
        decl.append("// Plane %d: checkpoints into NORMAL%d every %d runs: code point (bits 0-15),\n"
                    "// byte index (bits 16-27), next run printable (bit 31).\n"
                    "ZELK_EXPORT extern const u32 %s[%d];" % (plane, plane, SKIP_EVERY, nm, len(skip)))
        defs.append("const u32 %s[%d] = {\n%s\n};" % (nm, len(skip), u32_list(skip)))
    write("printable_tables.hpp", banner(version) + "#pragma once\n\n"
          '#include "core/src/prelude.hpp"\n\nnamespace zelk::core::unicode::printable {\n\n' +
          "\n".join(decl) + "\n\n}  // namespace zelk::core::unicode::printable\n")
    write("printable_tables.cpp", banner(version) +
          '#include "core/src/unicode/printable_tables.hpp"\n\n'
          "namespace zelk::core::unicode::printable {\n\n" + "\n\n".join(defs) +
          "\n\n}  // namespace zelk::core::unicode::printable\n")

    extend = member_array(props["Grapheme_Extend"])
    headers, offsets = skip_search(extend)
    check_skip_search(extend, headers, offsets)
    write("unicode_data_tables.hpp", banner(version) + "#pragma once\n\n"
          '#include "core/src/prelude.hpp"\n\n'
          "namespace zelk::core::unicode::unicode_data::grapheme_extend {\n\n"
          "// Run headers: the code point where the next group starts (low 21 bits)\n"
          "// and the group's first offset index (high 11 bits).\n"
          "ZELK_EXPORT extern const u32 SHORT_OFFSET_RUNS[%d];\n"
          "// Lengths of alternating runs of non-members and members.\n"
          "ZELK_EXPORT extern const u8 OFFSETS[%d];\n\n"
          "}  // namespace zelk::core::unicode::unicode_data::grapheme_extend\n" %
          (len(headers), len(offsets)))
    write("unicode_data_tables.cpp", banner(version) +
          '#include "core/src/unicode/unicode_data_tables.hpp"\n\n'
          "namespace zelk::core::unicode::unicode_data::grapheme_extend {\n\n"
          "const u32 SHORT_OFFSET_RUNS[%d] = {\n%s\n};\n\nconst u8 OFFSETS[%d] = {\n%s\n};\n\n"
          "}  // namespace zelk::core::unicode::unicode_data::grapheme_extend\n" %
          (len(headers), u32_list(headers), len(offsets), u8_list(offsets)))
    print("printable: plane 0 %d pairs, %d singletons, %d run bytes, %d checkpoints; "
          "plane 1 %d, %d, %d, %d" %
          tuple(n for p in planes for n in (len(p[0]), len(p[1]), len(p[2]), len(p[3]))))
    print("grapheme_extend: %d headers, %d offsets" % (len(headers), len(offsets)))


if __name__ == "__main__":
    main()
