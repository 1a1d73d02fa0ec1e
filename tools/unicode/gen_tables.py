#!/usr/bin/env python3
"""Generates the Unicode tables: the printable-character tables that the
character escapes read, the property tables of core::unicode::unicode_data
and the case conversion tables.

Re-run from the repository root after changing this script or the data:
    python3 tools/unicode/gen_tables.py
then clang-format the written files. It reads tools/unicode/ucd_17.0.0.tsv
and tools/unicode/case_17.0.0.tsv (written by tools/unicode/dump_ucd.mjs from
the Unicode 17.0 data) and writes
    library/core/src/unicode/printable_tables.{hpp,cpp}
    library/core/src/unicode/unicode_data_tables.{hpp,cpp}
The output is deterministic. Every table is checked here, by replaying its
lookup over all code points, before anything is written.

Property encodings: lowercase and uppercase as two-level bitsets (a chunk
map of 1024-code-point blocks, 16-word index chunks, canonical 64-bit words
and words derived from them by inversion, rotation or shift); alphabetic,
case-ignorable, grapheme-extend, numeric (N) and titlecase letter (Lt) as
skip-search run lists whose headers hold the code point where the NEXT group
starts (the lookup bisects for the first header above the code point); white
space as a 256-byte map (bit 0: U+0000-U+00FF, bit 1: U+2000-U+20FF).
Case tables per plane (0 and 1): ranges (first, extra length, flags, delta)
whose bit 0 flag means only even offsets from the first map, and one-to-many
entries; the titlecase table holds only what differs from uppercase. The
string conversions also read a direct table of the two-byte characters.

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


CASE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "case_17.0.0.tsv")
MASK64 = (1 << 64) - 1


def load_case():
    maps = {"lower": {}, "upper": {}, "title": {}}
    with open(CASE) as f:
        for line in f:
            if line.startswith("#"):
                continue
            kind, c, to = line.rstrip("\n").split("\t")
            maps[kind][int(c, 16)] = [int(t, 16) for t in to.split(" ")]
    return maps


def transform(word, t):
    if t & 0x40:
        word ^= MASK64
    q = t & 0x3F
    if t & 0x80:
        return word >> q
    return ((word << q) | (word >> (64 - q))) & MASK64 if q else word


def bitset(member):
    """Chunk map, index chunks, canonical words and (canonical, transform)
    mappings for the words of the property, covering whole 1024-code-point
    blocks up to the last member."""
    last = max(c for c in range(0x110000) if member[c])
    n_words = (last // 1024 + 1) * 16
    words = []
    for w in range(n_words):
        v = 0
        for b in range(64):
            if member[w * 64 + b]:
                v |= 1 << b
        words.append(v)
    # Frequent words first, so that the common ones stay canonical.
    order = sorted(set(words), key=lambda v: (-words.count(v), v))
    canonical, derived = [], {}
    for v in order:
        found = None
        for ci, cw in enumerate(canonical):
            for t in list(range(64)) + [0x40 | q for q in range(64)] + \
                    [0x80 | q for q in range(1, 64)] + [0xC0 | q for q in range(1, 64)]:
                if transform(cw, t) == v:
                    found = (ci, t)
                    break
            if found:
                break
        if found:
            derived[v] = found
        else:
            canonical.append(v)
    mapping = list(derived.items())
    number = {v: i for i, v in enumerate(canonical)}
    for i, (v, _) in enumerate(mapping):
        number[v] = len(canonical) + i
    assert len(number) <= 256
    chunks, chunk_map = [], []
    for blk in range(n_words // 16):
        chunk = tuple(number[words[blk * 16 + k]] for k in range(16))
        if chunk not in chunks:
            chunks.append(chunk)
        chunk_map.append(chunks.index(chunk))
    assert len(chunks) <= 256
    return chunk_map, chunks, canonical, [m for _, m in mapping]


def check_bitset(member, floor, chunk_map, chunks, canonical, mapping):
    for c in range(0x110000):
        if c < floor or (c >> 10) >= len(chunk_map):
            got = False
        else:
            n = chunks[chunk_map[c >> 10]][(c >> 6) & 15]
            if n < len(canonical):
                w = canonical[n]
            else:
                ci, t = mapping[n - len(canonical)]
                w = transform(canonical[ci], t)
            got = bool(w >> (c & 63) & 1)
        # Below the floor the callers' ASCII paths answer; no other member lies there.
        want = bool(member[c]) if c >= 0x80 else False
        assert got == want, hex(c)
    assert not any(member[c] for c in range(0x80, floor))


def whitespace_map(member):
    m = [0] * 256
    for c in range(0x100):
        if member[c]:
            m[c] |= 1
    for c in range(0x2000, 0x2100):
        if member[c]:
            m[c & 0xFF] |= 2
    for c in range(0x110000):
        if c <= 0x20 or c in (0x1680, 0x3000):
            continue
        if c >> 8 in (0x00, 0x20):
            assert bool(m[c & 0xFF] >> (c >> 13 & 1) & 1) == bool(member[c]), hex(c)
        else:
            assert not member[c], hex(c)
    return m


def full_maps(case):
    """c -> list of results for lower, upper and title (title only where it
    differs from upper), identity left out."""
    lower, upper = case["lower"], case["upper"]
    title = {}
    for c in range(0x110000):
        t = case["title"].get(c, [c])
        u = upper.get(c, [c])
        if t != u:
            title[c] = t
    return {"lower": lower, "upper": upper, "title": title}


def case_plane(mapping, plane):
    """Ranges (first, extra, flags, delta) and one-to-many entries for the
    code points of one plane."""
    base = plane << 16
    singles = {}
    multi = []
    for c in sorted(k for k in mapping if k >> 16 == plane):
        to = mapping[c]
        assert all(t >> 16 == plane for t in to), hex(c)
        if len(to) == 1:
            singles[c & 0xFFFF] = (to[0] - c) & 0xFFFF
        else:
            assert len(to) <= 3
            multi.append((c & 0xFFFF, [t & 0xFFFF for t in to] + [0] * (3 - len(to))))
    keys = sorted(singles)
    ranges, i = [], 0
    while i < len(keys):
        first, d = keys[i], singles[keys[i]]
        j, step = i + 1, 1
        if j < len(keys) and keys[j] == first + 2 and singles[keys[j]] == d and \
                first + 1 not in singles:
            step = 2
        last = first
        while j < len(keys) and keys[j] == last + step and singles[keys[j]] == d and \
                keys[j] - first <= 255 and (step == 1 or last + 1 not in singles):
            last = keys[j]
            j += 1
        ranges.append((first, last - first, 1 if step == 2 else 0, d))
        i = j
    return ranges, multi


def case_lookup(c, planes):
    if c >= 0x20000:
        return None
    ranges, multi = planes[c >> 16]
    lo16 = c & 0xFFFF
    import bisect
    i = bisect.bisect_right([r[0] for r in ranges], lo16) - 1
    if i >= 0:
        first, extra, flags, delta = ranges[i]
        if lo16 <= first + extra and (not flags & 1 or (lo16 - first) % 2 == 0):
            return [(c & ~0xFFFF) | ((lo16 + delta) & 0xFFFF)]
    for code, to in multi:
        if code == lo16:
            return [(c & ~0xFFFF) | t for t in to if t]
    return None


def check_case(mapping, planes):
    for c in range(0x110000):
        assert case_lookup(c, planes) == mapping.get(c), hex(c)


def c_list(xs, fmt, per_line):
    rows = []
    for i in range(0, len(xs), per_line):
        rows.append("    " + ", ".join(fmt(x) for x in xs[i:i + per_line]) + ",")
    return "\n".join(rows)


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

    decl, defs = [], []

    def emit(ns, items):
        """items: (C declaration after the type, comment, C type, initialiser)."""
        d, f = [], []
        for name, comment, ctype, init in items:
            d.append("// %s\nZELK_EXPORT extern const %s %s;" % (comment, ctype, name))
            f.append("const %s %s = {\n%s\n};" % (ctype, name, init))
        decl.append("namespace %s {\n\n%s\n\n}  // namespace %s" % (ns, "\n".join(d), ns))
        defs.append("namespace %s {\n\n%s\n\n}  // namespace %s" % (ns, "\n\n".join(f), ns))

    sizes = []
    for ns, prop in (("alphabetic", "Alphabetic"), ("case_ignorable", "Case_Ignorable"),
                     ("grapheme_extend", "Grapheme_Extend"), ("n", "N"), ("lt", "Lt")):
        member = member_array(props[prop])
        headers, offsets = skip_search(member)
        check_skip_search(member, headers, offsets)
        emit(ns, [
            ("SHORT_OFFSET_RUNS[%d]" % len(headers),
             "Run headers: the code point where the next group starts (low 21 bits)\n"
             "// and the group's first offset index (high 11 bits).", "u32", u32_list(headers)),
            ("OFFSETS[%d]" % len(offsets),
             "Lengths of alternating runs of non-members and members.", "u8", u8_list(offsets)),
        ])
        sizes.append("%s: %d headers, %d offsets" % (ns, len(headers), len(offsets)))

    for ns, prop, floor in (("lowercase", "Lowercase", 0xAA), ("uppercase", "Uppercase", 0xC0)):
        member = member_array(props[prop])
        chunk_map, chunks, canonical, mapping = bitset(member)
        check_bitset(member, floor, chunk_map, chunks, canonical, mapping)
        emit(ns, [
            ("BITSET_CHUNKS_MAP[%d]" % len(chunk_map),
             "Per block of 1024 code points, its index chunk.", "u8", u8_list(chunk_map)),
            ("BITSET_INDEX_CHUNKS[%d][16]" % len(chunks),
             "Per chunk, the word number of each group of 64 code points.", "u8",
             c_list(chunks, lambda ch: "{" + ", ".join("%d" % x for x in ch) + "}", 1)),
            ("BITSET_CANONICAL[%d]" % len(canonical), "Distinct words.", "u64",
             c_list(canonical, lambda w: "0x%016x" % w, 3)),
            ("BITSET_MAPPING[%d][2]" % len(mapping),
             "Further words: (canonical word, transform); transform bit 6 inverts,\n"
             "// then bit 7 shifts right by the low 6 bits, else they rotate left.", "u8",
             c_list(mapping, lambda m: "{%d, 0x%02x}" % m, 6)),
        ])
        sizes.append("%s: %d chunk-map bytes, %d index chunks, %d canonical, %d mapping" %
                     (ns, len(chunk_map), len(chunks), len(canonical), len(mapping)))

    ws = whitespace_map(member_array(props["White_Space"]))
    emit("white_space", [("WHITESPACE_MAP[256]",
                          "Bit 0: member among U+0000-U+00FF, bit 1: among U+2000-U+20FF,\n"
                          "// indexed by the low byte.", "u8", u8_list(ws))])

    maps = full_maps(load_case())
    items, tables = [], []
    for kind, nm in (("lower", "LOWERCASE"), ("upper", "UPPERCASE"), ("title", "TITLECASE")):
        case_planes = [case_plane(maps[kind], p) for p in (0, 1)]
        beyond = [c for c in maps[kind] if c >= 0x20000]
        assert not beyond, beyond
        check_case(maps[kind], case_planes)
        parts = []
        for p, (ranges, multi) in enumerate(case_planes):
            rname = "%s_RANGES%d" % (nm, p)
            mname = "%s_MULTI%d" % (nm, p)
            if ranges:
                items.append(("%s[%d]" % (rname, len(ranges)),
                              "%s, plane %d: (first, extra length, flags, delta)." % (nm, p),
                              "CaseRange", c_list(ranges, lambda r: "{0x%04x, %d, %d, 0x%04x}" % r, 3)))
            if multi:
                items.append(("%s[%d]" % (mname, len(multi)),
                              "%s, plane %d: one-to-many mappings." % (nm, p), "CaseMulti",
                              c_list(multi, lambda m: "{0x%04x, {0x%04x, 0x%04x, 0x%04x}}" %
                                     ((m[0],) + tuple(m[1])), 2)))
            parts.append("{%s, %d, %s, %d}" % (rname if ranges else "nullptr", len(ranges),
                                                mname if multi else "nullptr", len(multi)))
            sizes.append("%s plane %d: %d ranges, %d one-to-many" % (kind, p, len(ranges), len(multi)))
        tables.append(("%s_TABLE" % nm, "The %s table by plane." % kind.lower(), "CaseTable",
                       "    {" + ", ".join(parts) + "},"))
    # The two-byte characters (U+0080-U+07FF) of the string conversions'
    # inner loop: each one's single result, or 0 where the search decides
    # (one-to-many mappings).
    for kind, nm in (("lower", "LOWERCASE"), ("upper", "UPPERCASE")):
        direct = []
        for c in range(0x80, 0x800):
            m = maps[kind].get(c, [c])
            direct.append(m[0] if len(m) == 1 else 0)
            assert direct[-1] < 0x10000
        items.append(("%s_TWO_BYTE[%d]" % (nm, len(direct)),
                      "%s of U+0080-U+07FF: the single result, 0 for one-to-many." % nm, "u16",
                      c_list(direct, lambda v: "0x%04x" % v, 8)))
    emit("conversions", items + tables)

    types = ("namespace conversions {\n\n"
             "// Code units first ... first + extra map to code unit + delta (mod 2^16) in\n"
             "// the same plane; with bit 0 of the flags only the even offsets do.\n"
             "struct CaseRange {\n    u16 first;\n    u8 extra;\n    u8 flags;\n    u16 delta;\n};\n"
             "static_assert(sizeof(CaseRange) == 6);\n"
             "// A code unit and its one to three results in the same plane (0: absent).\n"
             "struct CaseMulti {\n    u16 code;\n    u16 to[3];\n};\n"
             "static_assert(sizeof(CaseMulti) == 8);\n"
             "struct CasePlane {\n    const CaseRange* ranges;\n    usize n_ranges;\n"
             "    const CaseMulti* multi;\n    usize n_multi;\n};\n"
             "// Planes 0 and 1; nothing above has a mapping.\n"
             "struct CaseTable {\n    CasePlane planes[2];\n};\n\n"
             "}  // namespace conversions\n\n")
    write("unicode_data_tables.hpp", banner(version) + "#pragma once\n\n"
          '#include "core/src/prelude.hpp"\n\n'
          "namespace zelk::core::unicode::unicode_data {\n\n" + types + "\n\n".join(decl) +
          "\n\n}  // namespace zelk::core::unicode::unicode_data\n")
    write("unicode_data_tables.cpp", banner(version) +
          '#include "core/src/unicode/unicode_data_tables.hpp"\n\n'
          "namespace zelk::core::unicode::unicode_data {\n\n" + "\n\n".join(defs) +
          "\n\n}  // namespace zelk::core::unicode::unicode_data\n")
    print("printable: plane 0 %d pairs, %d singletons, %d run bytes, %d checkpoints; "
          "plane 1 %d, %d, %d, %d" %
          tuple(n for p in planes for n in (len(p[0]), len(p[1]), len(p[2]), len(p[3]))))
    for line in sizes:
        print(line)


if __name__ == "__main__":
    main()
