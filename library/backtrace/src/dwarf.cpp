/*
 * Decodes DWARF debug sections into unit headers, attribute values, address ranges, line tables
 * and address-to-unit entries. Data flows in stages: parse_unit_header finds a unit's bounds and
 * abbreviation offset, Abbrevs::parse and set_sizes prepare the layouts of its entries, and
 * read_root fills the unit's bases and low address. attr_string, attr_address and for_each_range
 * depend on those bases, because EntryReader::value leaves indexes and offsets unresolved. Line
 * tables are parsed separately into rows grouped in sequences, then searched by address. Reads are
 * often batched, with the reader's failed() tested once after a group.
 */
#include "backtrace/src/dwarf.hpp"

#include "core/src/slice/sort/mod.hpp"

namespace zelk::backtrace::dwarf {

namespace {

// The unit length field: 32-bit, or 0xffffffff and a 64-bit length.
bool initial_length(Reader& r, u64& length, bool& dwarf64) {
    u64 l = r.u32_();
    dwarf64 = false;
    if (l == 0xFFFFFFFF) {
        dwarf64 = true;
        l = r.u64_();
    } else if (l >= 0xFFFFFFF0) {
        // The values from 0xfffffff0 to 0xfffffffe are reserved by DWARF, so no length can be
        // taken from them.
        return false;
    }
    length = l;
    // A length beyond the bytes left is refused, so callers can add it to the position and stay
    // within the section.
    return !r.failed() && l <= r.remaining();
}

}  // namespace

// Reads declarations until a zero code. The attribute specs of all abbreviations share attrs_, and
// each Abbrev holds only the index of its first spec and a count, so attrs_ must keep its order.
bool Abbrevs::parse(Bytes section, u64 offset) {
    Reader r(section);
    r.seek(offset);
    while (!r.failed()) {
        u64 code = r.uleb();
        if (code == 0) break;
        // Braced initialisation evaluates left to right, which makes the reads follow the encoded
        // order: tag, then the children flag. The index is taken before any spec of this
        // abbreviation is pushed.
        Abbrev a{code, r.uleb(), r.u8_() != 0, static_cast<u32>(attrs_.len()), 0};
        while (true) {
            u64 name = r.uleb();
            u64 form = r.uleb();
            if (r.failed()) return false;
            if (name == 0 && form == 0) break;
            // The value of an implicit_const attribute is stored here in the abbreviation, not in
            // the entries that use it, so it must be consumed now and carried along in the spec.
            i64 implicit = form == 0x21 ? r.sleb() : 0;
            attrs_.push(AttrSpec{name, form, implicit});
            // Abbrev stores its first spec index as a u32, so the shared array may not outgrow
            // that type.
            if (attrs_.len() > 0xFFFFFFFF) return false;
            ++a.attr_count;
        }
        // Codes that run 1, 2, 3 and so on let find index the list directly. With codes 1, 2, 4
        // the third one meets a length of 2, where 3 is expected, and the table falls back to a
        // linear search.
        if (code != list_.len() + 1) dense_ = false;
        list_.push(a);
    }
    return !r.failed();
}

namespace {

// The size of a value of `form`, or VARIABLE_SIZE; as EntryReader::value
// reads it.
u32 form_size(u64 form, u8 address_size, bool dwarf64, u16 version) {
    u32 os = dwarf64 ? 8 : 4;
    switch (form) {
        case 0x19:  // flag_present
        case 0x21:  // implicit_const
            return 0;
        case 0x0b:
        case 0x0c:
        case 0x11:
        case 0x25:
        case 0x29:
            return 1;
        case 0x05:
        case 0x12:
        case 0x26:
        case 0x2a:
            return 2;
        case 0x27:
        case 0x2b:
            return 3;
        case 0x06:
        case 0x13:
        case 0x1c:
        case 0x28:
        case 0x2c:
            return 4;
        case 0x07:
        case 0x14:
        case 0x20:
        case 0x24:
            return 8;
        case 0x1e:
            return 16;
        case 0x01:
            return address_size;
        case 0x10:
            // DWARF 2 gave ref_addr the size of an address; later versions give it the size of a
            // section offset.
            return version == 2 ? address_size : os;
        case 0x0e:
        case 0x17:
        case 0x1d:
        case 0x1f:
        case 0x1f20:
        case 0x1f21:
            return os;
        default:
            // Strings, blocks and LEB128 numbers show their size only in the data. Unknown forms
            // land here too, and value then rejects them when the entry is walked.
            return Abbrev::VARIABLE_SIZE;
    }
}

}  // namespace

// Precomputes the byte size of each entry layout so that skip_attrs can jump over it in one step.
// The sizes depend on all three parameters, so they hold only for units that share them. In 32-bit
// DWARF, data4, strp and flag_present add up to 4 + 4 + 0 = 8 bytes.
void Abbrevs::set_sizes(u8 address_size, bool dwarf64, u16 version) {
    for (Abbrev& a : list_) {
        u64 total = 0;
        for (const AttrSpec& spec : attrs_of(a)) {
            u32 n = form_size(spec.form, address_size, dwarf64, version);
            if (n == Abbrev::VARIABLE_SIZE) {
                total = Abbrev::VARIABLE_SIZE;
                break;
            }
            total += n;
        }
        // A sum that reaches the marker value would be mistaken for it or be cut short by the
        // cast, so it is treated as variable.
        a.fixed_size =
            total < Abbrev::VARIABLE_SIZE ? static_cast<u32>(total) : Abbrev::VARIABLE_SIZE;
    }
}

// Moves past the attributes of the entry that next has just returned. With no fixed size, each
// value is decoded and thrown away merely to find where it ends.
bool EntryReader::skip_attrs(const Abbrev& abbrev) {
    if (abbrev.fixed_size != Abbrev::VARIABLE_SIZE) {
        r_.skip(abbrev.fixed_size);
        return !r_.failed();
    }
    for (const AttrSpec& spec : a_.attrs_of(abbrev)) {
        Attr a{spec.name, Value::None, 0, {}};
        if (!value(spec.form, spec.implicit_const, a, 0)) return false;
    }
    return !r_.failed();
}

const Abbrev* Abbrevs::find(u64 code) const {
    // In a dense table, code n sits at index n - 1. Code 0 is the null entry and never matches
    // here.
    if (dense_) return code >= 1 && code <= list_.len() ? &list_[code - 1] : nullptr;
    for (const Abbrev& a : list_)
        if (a.code == code) return &a;
    return nullptr;
}

// Reads one unit header at `offset` and leaves `entries` at the first byte after it. None means an
// unsupported version, unit type or address size, or a header that does not fit its unit. The
// bases and names are filled later by read_root.
Option<Unit> parse_unit_header(Bytes info, u64 offset) {
    Reader r(info);
    r.seek(offset);
    Unit u{};
    u64 length;
    if (!initial_length(r, length, u.dwarf64)) return None;
    u.offset = offset;
    // The length does not count its own field, so the end is measured from the position after it.
    // A 32-bit unit at offset 0 with length 0x4c ends at 0x50.
    u.end = r.pos() + length;
    u.version = r.u16_();
    if (u.version < 2 || u.version > 5) return None;
    usize os = u.dwarf64 ? 8 : 4;
    if (u.version >= 5) {
        u.unit_type = r.u8_();
        u.address_size = r.u8_();
        // Version 5 puts the address size before the abbreviation offset; earlier versions have
        // them the other way round, as in the branch below.
        u.abbrev_offset = r.sized(os);
        switch (u.unit_type) {
            case 1:  // compile
            case 3:  // partial
                break;
            case 4:  // skeleton
            case 5:  // split compile
                u.dwo_id = Some(r.u64_());
                break;
            case 2:  // type
            case 6:  // split type
                // The type signature and type offset are not kept, but must be consumed so that
                // `entries` starts at the right byte.
                r.u64_();
                r.sized(os);
                break;
            default:
                return None;
        }
    } else {
        // Headers before version 5 carry no unit type, so the unit counts as a compile unit.
        u.unit_type = 1;
        u.abbrev_offset = r.sized(os);
        u.address_size = r.u8_();
    }
    if (r.failed() || r.pos() > u.end) return None;
    // Later code divides by the address size, so it must not be zero; 4 and 8 are the two sizes
    // accepted.
    if (u.address_size != 4 && u.address_size != 8) return None;
    u.entries = r.pos();
    return Some(u);
}

// `offset` counts from the start of the info section, not of the unit. One that falls in the
// header or outside this unit is refused, which also catches references into other units.
bool EntryReader::seek(u64 offset) {
    if (offset < u_.entries || offset >= u_.end) return false;
    // The slice starts at the section's start, so positions remain section offsets, and it stops
    // at the unit's end, so no read can run into the next unit.
    r_ = Reader(subslice(s_.info, 0, u_.end), static_cast<usize>(offset));
    return !r_.failed();
}

// Has three outcomes: true with an abbreviation for an entry, true with null for the zero code
// that closes a list of siblings, and false at the end or on an error. After an entry its
// attributes must be read or skipped before the next call, or attribute bytes would be taken for a
// code.
bool EntryReader::next(const Abbrev*& abbrev) {
    if (r_.at_end()) return false;
    u64 code = r_.uleb();
    if (r_.failed()) return false;
    if (code == 0) {
        abbrev = nullptr;
        return true;
    }
    abbrev = a_.find(code);
    return abbrev != nullptr;
}

// Decodes one value of `form` and advances past it. The kind tells how `v` or `bytes` must be
// read; an index or offset stays raw here, because the base it needs may not be known yet. An
// unknown form returns false, since its size cannot be told and the rest of the entry would be
// misread.
bool EntryReader::value(u64 form, i64 implicit, Attr& a, u32 indirections) {
    usize os = u_.dwarf64 ? 8 : 4;
    auto set = [&](Value k, u64 v) {
        a.kind = k;
        a.v = v;
    };
    auto block = [&](u64 n) {
        a.kind = Value::Block;
        a.bytes = r_.take(n);
    };
    auto u24 = [&] {
        // The low 16 bits come first, then the high 8: 0x0201 and 0x03 give 0x030201. The separate
        // statement fixes the order of the two reads.
        u64 lo = r_.u16_();
        return lo | static_cast<u64>(r_.u8_()) << 16;
    };
    switch (form) {
        case 0x01:
            set(Value::Addr, r_.sized(u_.address_size));
            break;
        case 0x03:
            block(r_.u16_());
            break;
        case 0x04:
            block(r_.u32_());
            break;
        case 0x05:
            set(Value::Udata, r_.u16_());
            break;
        case 0x06:
            set(Value::Udata, r_.u32_());
            break;
        case 0x07:
            set(Value::Udata, r_.u64_());
            break;
        case 0x08:
            a.kind = Value::String;
            a.bytes = r_.cstr();
            break;
        case 0x09:
        case 0x18:
            block(r_.uleb());
            break;
        case 0x0a:
            block(r_.u8_());
            break;
        case 0x0b:
            set(Value::Udata, r_.u8_());
            break;
        case 0x0c:
            set(Value::Udata, r_.u8_());
            break;
        case 0x0d:
            set(Value::Sdata, static_cast<u64>(r_.sleb()));
            break;
        case 0x0e:
            set(Value::StrOffset, r_.sized(os));
            break;
        case 0x0f:
            set(Value::Udata, r_.uleb());
            break;
        case 0x10:
            set(Value::InfoRef, r_.sized(u_.version == 2 ? u_.address_size : os));
            break;
        case 0x11:
            set(Value::UnitRef, r_.u8_());
            break;
        case 0x12:
            set(Value::UnitRef, r_.u16_());
            break;
        case 0x13:
            set(Value::UnitRef, r_.u32_());
            break;
        case 0x14:
            set(Value::UnitRef, r_.u64_());
            break;
        case 0x15:
            set(Value::UnitRef, r_.uleb());
            break;
        case 0x16: {
            u64 f = r_.uleb();
            // The real form precedes the value in the data. A second indirect form is refused, and
            // so is implicit_const, whose value would have to come from the abbreviation.
            if (indirections > 4 || f == 0x21 || f == 0x16) return false;
            return value(f, 0, a, indirections + 1);
        }
        case 0x17:
            set(Value::SecOffset, r_.sized(os));
            break;
        // The attribute's presence is the value, so no byte is consumed.
        case 0x19:
            set(Value::Udata, 1);
            break;
        case 0x1a:
        case 0x1f02:
            set(Value::StrIndex, r_.uleb());
            break;
        case 0x1b:
        case 0x1f01:
            set(Value::AddrIndex, r_.uleb());
            break;
        case 0x1c:
            set(Value::SupRef, r_.u32_());
            break;
        case 0x1d:
        case 0x1f21:
            set(Value::SupString, r_.sized(os));
            break;
        case 0x1e:
            // A 16-byte value does not fit `v`, so it is passed over and only its kind is
            // reported.
            r_.skip(16);
            a.kind = Value::Other;
            break;
        case 0x1f:
            set(Value::LineStrOffset, r_.sized(os));
            break;
        case 0x20:
            set(Value::Other, r_.u64_());
            break;
        case 0x21:
            set(Value::Sdata, static_cast<u64>(implicit));
            break;
        case 0x22:
            set(Value::Other, r_.uleb());
            break;
        case 0x23:
            set(Value::RnglistIndex, r_.uleb());
            break;
        case 0x24:
            set(Value::SupRef, r_.u64_());
            break;
        case 0x25:
            set(Value::StrIndex, r_.u8_());
            break;
        case 0x26:
            set(Value::StrIndex, r_.u16_());
            break;
        case 0x27:
            set(Value::StrIndex, u24());
            break;
        case 0x28:
            set(Value::StrIndex, r_.u32_());
            break;
        case 0x29:
            set(Value::AddrIndex, r_.u8_());
            break;
        case 0x2a:
            set(Value::AddrIndex, r_.u16_());
            break;
        case 0x2b:
            set(Value::AddrIndex, u24());
            break;
        case 0x2c:
            set(Value::AddrIndex, r_.u32_());
            break;
        case 0x1f20:
            set(Value::SupRef, r_.sized(os));
            break;
        default:
            return false;
    }
    return !r_.failed();
}

// Turns any of the string kinds into bytes. Offsets are checked against the section they point
// into, and other kinds give None. The StrIndex case needs str_offsets_base, so read_root must
// have seen the root's attributes first.
Option<Bytes> attr_string(const Sections& s, const Unit& u, const Attr& a) {
    switch (a.kind) {
        case Value::String:
            return Some(a.bytes);
        case Value::StrOffset: {
            if (a.v >= s.str.len) return None;
            return Some(cstr_at(s.str, a.v));
        }
        case Value::SupString: {
            if (a.v >= s.sup_str.len) return None;
            return Some(cstr_at(s.sup_str, a.v));
        }
        case Value::LineStrOffset: {
            if (a.v >= s.line_str.len) return None;
            return Some(cstr_at(s.line_str, a.v));
        }
        case Value::StrIndex: {
            usize os = u.dwarf64 ? 8 : 4;
            // This rough limit keeps the multiplication below from overflowing; the read itself
            // finds the exact end of the section.
            if (a.v > (s.str_offsets.len / os)) return None;
            Reader r(s.str_offsets);
            r.seek(u.str_offsets_base);
            r.skip(a.v * os);
            u64 off = r.sized(os);
            if (r.failed() || off >= s.str.len) return None;
            return Some(cstr_at(s.str, off));
        }
        default:
            return None;
    }
}

// Accepts a direct address or an index into the address table. With base 8, 8-byte addresses and
// index 3, the address is read at 8 + 24 = 32.
Option<u64> attr_address(const Sections& s, const Unit& u, const Attr& a) {
    if (a.kind == Value::Addr) return Some(a.v);
    if (a.kind != Value::AddrIndex) return None;
    // Bounds the index so that its product with the address size cannot overflow.
    if (a.v > s.addr.len / u.address_size) return None;
    Reader r(s.addr);
    r.seek(u.addr_base);
    r.skip(a.v * u.address_size);
    u64 v = r.sized(u.address_size);
    if (r.failed()) return None;
    return Some(v);
}

// Unit references count from the start of the unit header, so a reference of 0x2d in a unit at
// 0x100 gives 0x12d. InfoRef is already a section offset and is returned unchecked;
// EntryReader::seek tests it against its unit. References to a supplementary file give None.
Option<u64> attr_info_offset(const Unit& u, const Attr& a) {
    if (a.kind == Value::UnitRef) {
        if (a.v >= u.end - u.offset) return None;
        return Some(u.offset + a.v);
    }
    if (a.kind == Value::InfoRef) return Some(a.v);
    return None;
}

// Fills the unit from its first entry. Name, directory, low address and split-file name are held
// as raw attributes until the whole entry is read, because attributes may come in any order and a
// base can follow the index that needs it.
bool read_root(const Sections& s, Unit& u, const Abbrevs& a) {
    EntryReader e(s, u, a);
    const Abbrev* abbrev;
    if (!e.seek(u.entries) || !e.next(abbrev) || abbrev == nullptr) return false;
    u.root_tag = abbrev->tag;
    Attr name{}, dir{}, low{}, dwo{};
    bool ok = e.attrs(*abbrev, [&](const Attr& x) {
        switch (x.name) {
            case at::NAME:
                name = x;
                break;
            case at::COMP_DIR:
                dir = x;
                break;
            case at::LOW_PC:
                low = x;
                break;
            case at::STMT_LIST:
                // Before version 4 a section offset was written as plain data4 or data8, which
                // value reports as Udata, so both kinds are accepted.
                if (x.kind == Value::SecOffset || x.kind == Value::Udata) u.stmt_list = Some(x.v);
                break;
            case at::STR_OFFSETS_BASE:
                u.str_offsets_base = x.v;
                break;
            case at::ADDR_BASE:
            case at::GNU_ADDR_BASE:
                u.addr_base = x.v;
                break;
            case at::RNGLISTS_BASE:
                u.rnglists_base = x.v;
                u.has_rnglists_base = true;
                break;
            case at::DWO_NAME:
            case at::GNU_DWO_NAME:
                dwo = x;
                break;
            case at::GNU_DWO_ID:
                if (x.kind == Value::Udata) u.dwo_id = Some(x.v);
                break;
            case at::GNU_RANGES_BASE:
                u.split_ranges_base = x.v;
                break;
            default:
                break;
        }
    });
    if (!ok) return false;
    if (auto d = attr_string(s, u, dwo)) u.dwo_name = *d;
    // Strings and addresses may be indexes through the bases just read.
    if (auto n = attr_string(s, u, name)) u.name = *n;
    if (auto d = attr_string(s, u, dir)) u.comp_dir = *d;
    if (auto l = attr_address(s, u, low)) u.low_pc = *l;
    return true;
}

namespace {

bool read_addrx(const Sections& s, const Unit& u, u64 index, u64& out) {
    // Wraps the bare index in an attribute so that range lists get the same base and bounds checks
    // as attributes.
    Attr a{0, Value::AddrIndex, index, {}};
    auto v = attr_address(s, u, a);
    if (v.is_none()) return false;
    out = *v;
    return true;
}

}  // namespace

// Passes each non-empty range to `each` as absolute addresses, from the older pair lists or the
// version 5 lists. Ranges are handed over as they are decoded, so a false result can follow some
// calls. read_root must have run, as low_pc is the first base address.
bool for_each_range(const Sections& s, const Unit& u, const Attr& ranges,
                    void (*each)(void*, Range), void* ctx) {
    usize as = u.address_size;
    u64 base = u.low_pc;
    if (u.version < 5) {
        if (ranges.kind != Value::SecOffset && ranges.kind != Value::Udata) return false;
        // A first value with all bits set at the address size selects a new base, so the marker
        // depends on that size.
        u64 max = as == 8 ? ~u64{0} : 0xFFFFFFFF;
        Reader r(s.ranges);
        r.seek(ranges.v + u.ranges_base);
        while (!r.failed()) {
            u64 b = r.sized(as), e = r.sized(as);
            if (r.failed()) return false;
            if (b == 0 && e == 0) return true;
            if (b == max) {
                base = e;
                continue;
            }
            // Both values are relative to the base: with base 0x1000, the pair 0x10 and 0x20 gives
            // 0x1010 to 0x1020.
            if (b < e) each(ctx, Range{base + b, base + e});
        }
        return false;
    }
    u64 offset;
    usize os = u.dwarf64 ? 8 : 4;
    // The index selects an offset in the table at rnglists_base, and that offset is itself
    // relative to the base. With base 12, 4-byte offsets and index 1, the offset is read at 16; a
    // value of 0x20 puts the list at 44.
    if (ranges.kind == Value::RnglistIndex) {
        Reader idx(s.rnglists);
        idx.seek(u.rnglists_base);
        if (ranges.v > s.rnglists.len / os) return false;
        idx.skip(ranges.v * os);
        u64 rel = idx.sized(os);
        if (idx.failed()) return false;
        offset = u.rnglists_base + rel;
    } else if (ranges.kind == Value::SecOffset || ranges.kind == Value::Udata) {
        offset = ranges.v;
    } else {
        return false;
    }
    Reader r(s.rnglists);
    r.seek(offset);
    while (!r.failed()) {
        u8 kind = r.u8_();
        u64 b = 0, e = 0;
        switch (kind) {
            case 0:
                return !r.failed();  // end of list
            case 1:
                if (!read_addrx(s, u, r.uleb(), base)) return false;
                // Kinds 1 and 5 only set the base for later entries and yield no range themselves.
                continue;
            case 2:
                // The short-circuit also fixes the order: the begin index is read before the end
                // index.
                if (!read_addrx(s, u, r.uleb(), b) || !read_addrx(s, u, r.uleb(), e)) return false;
                break;
            case 3:
                if (!read_addrx(s, u, r.uleb(), b)) return false;
                e = b + r.uleb();
                break;
            case 4:
                // This is the one kind that adds the base; the others give full addresses or a
                // start and a length.
                b = base + r.uleb();
                e = base + r.uleb();
                break;
            case 5:
                base = r.sized(as);
                continue;
            case 6:
                b = r.sized(as);
                e = r.sized(as);
                break;
            case 7:
                b = r.sized(as);
                e = b + r.uleb();
                break;
            default:
                return false;
        }
        // The failure test keeps a range whose bytes ran out midway from being passed on.
        if (!r.failed() && b < e) each(ctx, Range{b, e});
    }
    return false;
}

// ---------------------------------------------------------------------------
// Line programs

namespace {

// A directory or file entry field of a version 5 header.
bool line_field(Reader& r, const Sections& s, const Unit& u, bool dwarf64, u64 form, Bytes& str,
                u64& num) {
    // The offset size comes from the line table's own header, which need not agree with the
    // unit's.
    usize os = dwarf64 ? 8 : 4;
    switch (form) {
        case 0x08:
            str = r.cstr();
            break;
        case 0x1f: {
            u64 off = r.sized(os);
            // An offset outside the section leaves the string empty but does not fail, so one bad
            // name does not cost the whole table.
            if (off < s.line_str.len) str = cstr_at(s.line_str, off);
            break;
        }
        case 0x0e: {
            u64 off = r.sized(os);
            if (off < s.str.len) str = cstr_at(s.str, off);
            break;
        }
        case 0x1a:
        case 0x25:
        case 0x26:
        case 0x28: {
            u64 idx = form == 0x1a ? r.uleb() : r.sized(form == 0x25 ? 1 : form == 0x26 ? 2 : 4);
            Attr a{0, Value::StrIndex, idx, {}};
            if (auto v = attr_string(s, u, a)) str = *v;
            break;
        }
        case 0x0f:
            num = r.uleb();
            break;
        case 0x0b:
            num = r.u8_();
            break;
        case 0x05:
            num = r.u16_();
            break;
        case 0x06:
            num = r.u32_();
            break;
        case 0x07:
            num = r.u64_();
            break;
        case 0x1e:
            r.skip(16);
            break;
        case 0x09:
            r.skip(r.uleb());
            break;
        default:
            // Without a known size the fields that follow cannot be located, so the list is given
            // up.
            return false;
    }
    return !r.failed();
}

struct EntryFormat {
    u64 type, form;
};

// Reads a version 5 directory or file list.
template <class F>
bool v5_entries(Reader& r, const Sections& s, const Unit& u, bool dwarf64, F&& each) {
    u8 nformats = r.u8_();
    EntryFormat formats[16];
    // The formats are kept in a fixed array, so a longer list is refused before it is filled.
    if (nformats > 16) return false;
    for (u8 i = 0; i < nformats; ++i) formats[i] = {r.uleb(), r.uleb()};
    u64 count = r.uleb();
    // More entries than bytes left is taken as corrupt, which also bounds the loop and the number
    // of callbacks.
    if (r.failed() || count > r.remaining()) return false;
    for (u64 i = 0; i < count; ++i) {
        Bytes path;
        u64 dir = 0;
        for (u8 k = 0; k < nformats; ++k) {
            Bytes str;
            u64 num = 0;
            if (!line_field(r, s, u, dwarf64, formats[k].form, str, num)) return false;
            // Fields may come in any order. Other content types are still decoded above, because
            // that is what moves the reader to the next field.
            if (formats[k].type == 1) path = str;  // DW_LNCT_path
            if (formats[k].type == 2) dir = num;   // DW_LNCT_directory_index
        }
        each(path, dir);
    }
    return true;
}

}  // namespace

// Reads the header, then the directory and file lists, then runs the line program to produce rows
// and sequences. `t` should arrive empty, because file and directory numbers are used as indexes
// into its lists. A false result can leave it partly filled.
bool parse_line_table(const Sections& s, const Unit& u, u64 offset, LineTable& t) {
    Reader r(s.line);
    r.seek(offset);
    u64 length;
    bool dwarf64;
    if (!initial_length(r, length, dwarf64)) return false;
    usize end = r.pos() + static_cast<usize>(length);
    t.version = r.u16_();
    if (t.version < 2 || t.version > 5) return false;
    if (t.version >= 5) {
        r.u8_();  // address size
        r.u8_();  // segment selector size
    }
    u64 header_length = r.sized(dwarf64 ? 8 : 4);
    // The header length counts from after its own field and gives the start of the program
    // directly, so header data that is not read here is passed over.
    usize program = r.pos() + static_cast<usize>(header_length);
    if (r.failed() || header_length > end - r.pos()) return false;
    u8 min_inst = r.u8_();
    if (t.version >= 4) r.u8_();  // maximum operations per instruction
    bool default_is_stmt = r.u8_() != 0;
    (void)default_is_stmt;
    i8 line_base = static_cast<i8>(r.u8_());
    u8 line_range = r.u8_();
    u8 opcode_base = r.u8_();
    // The line range is a divisor below and must not be zero.
    if (r.failed() || line_range == 0 || opcode_base == 0) return false;
    u8 lengths[256] = {};
    // Holds the operand count of each standard opcode, by which the program loop steps over the
    // ones it does not interpret.
    for (u32 i = 1; i < opcode_base; ++i) lengths[i] = r.u8_();
    if (t.version >= 5) {
        if (!v5_entries(r, s, u, dwarf64, [&](Bytes p, u64) { t.dirs.push(p); })) return false;
        if (!v5_entries(r, s, u, dwarf64, [&](Bytes p, u64 d) { t.files.push(FileEntry{p, d}); }))
            return false;
    } else {
        t.dirs.push(Bytes{});  // 0: the compilation directory
        while (true) {
            Bytes d = r.cstr();
            if (r.failed()) return false;
            if (d.is_empty()) break;
            t.dirs.push(d);
        }
        t.files.push(FileEntry{Bytes{}, 0});  // files count from 1
        while (true) {
            Bytes f = r.cstr();
            if (r.failed()) return false;
            if (f.is_empty()) break;
            u64 dir = r.uleb();
            // The modification time and the file length are read only to reach the next entry.
            r.uleb();
            r.uleb();
            t.files.push(FileEntry{f, dir});
        }
    }
    if (r.failed()) return false;

    // The slice ends with this table, while positions stay section offsets and `program` can be
    // used as it is.
    Reader p(subslice(s.line, 0, end), program);
    u64 address = 0, file = 1, line = 1, column = 0;
    usize seq_first = t.rows.len();
    u64 seq_begin = 0;
    bool in_seq = false;
    auto emit = [&] {
        // The first row of a sequence records its start address and row index, which end_sequence
        // needs later.
        if (!in_seq) {
            in_seq = true;
            seq_begin = address;
            seq_first = t.rows.len();
        }
        t.rows.push(LineRow{address, static_cast<u32>(file), static_cast<u32>(line),
                            static_cast<u32>(column)});
    };
    auto reset = [&] {
        address = 0;
        file = 1;
        line = 1;
        column = 0;
        in_seq = false;
    };
    while (!p.at_end() && !p.failed()) {
        u8 op = p.u8_();
        // Special opcodes are tested first because opcode_base may be below 13: with a base of 10,
        // the values 10 to 12 are special opcodes and not standard ones.
        if (op >= opcode_base) {
            u32 adj = op - opcode_base;
            // One byte advances both address and line. With opcode_base 13, line_base -5 and
            // line_range 14, opcode 75 gives adj 62, so the address grows by 62 / 14 = 4
            // instructions and the line by -5 + 62 % 14 = 1.
            address += static_cast<u64>(adj / line_range) * min_inst;
            line += static_cast<u64>(static_cast<i64>(line_base) + adj % line_range);
            emit();
            continue;
        }
        switch (op) {
            case 0: {  // extended
                u64 len = p.uleb();
                if (len == 0 || len > p.remaining()) {
                    p.fail();
                    break;
                }
                // The length covers the sub-opcode and its operands. Seeking to this point after
                // the switch on `sub` passes over unknown sub-opcodes and unread operands.
                usize next = p.pos() + static_cast<usize>(len);
                u8 sub = p.u8_();
                if (sub == 1) {  // end_sequence
                    if (in_seq && address > seq_begin) {
                        // The address at this point is the first one past the sequence. It is kept
                        // as the exclusive end and gets no row of its own.
                        t.sequences.push(LineSequence{seq_begin, address,
                                                      static_cast<u32>(seq_first),
                                                      static_cast<u32>(t.rows.len() - seq_first)});
                    } else {
                        t.rows.truncate(seq_first);
                    }
                    reset();
                } else if (sub == 2) {  // set_address
                    // The length includes the sub-opcode byte, so 9 means an 8-byte address and 5
                    // a 4-byte one.
                    address = len - 1 == 8 || len - 1 == 4 ? p.sized(len - 1) : 0;
                }
                p.seek(next);
                break;
            }
            case 1:
                emit();
                break;
            case 2:
                address += p.uleb() * min_inst;
                break;
            case 3:
                // The delta is signed; after the cast, unsigned wraparound makes adding -2 lower
                // the line by two.
                line += static_cast<u64>(p.sleb());
                break;
            case 4:
                file = p.uleb();
                break;
            case 5:
                column = p.uleb();
                break;
            case 8:
                // Advances the address as special opcode 255 would, but leaves the line alone and
                // emits no row. With opcode_base 13 and line_range 14 that is 242 / 14 = 17
                // instructions.
                address += static_cast<u64>((255 - opcode_base) / line_range) * min_inst;
                break;
            case 9:
                // This operand is a plain byte count and is not scaled by the minimum instruction
                // length.
                address += p.u16_();
                break;
            default:
                // Opcodes that do not affect the stored rows, and unknown ones, are skipped by the
                // operand counts from the header.
                for (u32 i = 0; i < lengths[op]; ++i) p.uleb();
                break;
        }
    }
    // Rows of a sequence that never ended are dropped.
    if (in_seq) t.rows.truncate(seq_first);
    // find searches the sequences by binary search. Sorting them leaves the rows in place, so
    // their row indexes stay valid.
    core::slice::sort_unstable_by(
        t.sequences.as_slice(),
        [](const LineSequence& a, const LineSequence& b) { return a.begin < b.begin; });
    return true;
}

// Two binary searches: first for the last sequence that begins at or below the address, then for
// the last row in it at or below the address. With sequences at 0x100 and 0x200, address 0x180
// leaves lo at 1 and picks the first. Null means that no row covers the address.
const LineRow* LineTable::find(u64 address) const {
    usize lo = 0, hi = sequences.len();
    while (lo < hi) {
        usize mid = lo + (hi - lo) / 2;
        if (sequences[mid].begin <= address)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return nullptr;
    const LineSequence& seq = sequences[lo - 1];
    // The end is exclusive, so an address in the gap between two sequences finds nothing.
    if (address >= seq.end) return nullptr;
    usize a = seq.first_row, b = seq.first_row + seq.row_count;
    while (a < b) {
        usize mid = a + (b - a) / 2;
        if (rows[mid].address <= address)
            a = mid + 1;
        else
            b = mid;
    }
    // Keeps the index below from reaching into the rows of another sequence.
    if (a == seq.first_row) return nullptr;
    // When several rows share an address, the search has moved past all of them and the last one
    // is used.
    return &rows[a - 1];
}

namespace {
void append(alloc::vec::Vec<u8>& out, Bytes b) { out.extend_from_slice(b.ptr, b.len); }
bool absolute(Bytes b) { return b.len > 0 && b.ptr[0] == '/'; }
}  // namespace

// Appends the path to `out` without clearing it, so `out` should be empty on entry. With
// compilation directory /src, directory lib and name a.c the result is /src/lib/a.c. An absolute
// name is used alone, and an absolute directory drops comp_dir.
bool LineTable::file_path(u64 index, Bytes comp_dir, alloc::vec::Vec<u8>& out) const {
    if (index >= files.len()) return false;
    const FileEntry& f = files[index];
    // Also covers the placeholder that tables before version 5 hold at index 0.
    if (f.name.is_empty()) return false;
    if (!absolute(f.name)) {
        Bytes dir = f.dir < dirs.len() ? dirs[f.dir] : Bytes{};
        // Before version 5, directory 0 stands for the compilation directory, and its slot in
        // `dirs` is empty.
        if (version < 5 && f.dir == 0) dir = comp_dir;
        if (!absolute(dir) && !comp_dir.is_empty()) {
            append(out, comp_dir);
            if (!dir.is_empty()) out.push('/');
        }
        if (!dir.is_empty()) append(out, dir);
        if (!out.is_empty() && out[out.len() - 1] != '/') out.push('/');
    }
    append(out, f.name);
    return true;
}

// Walks the sets of the section one by one and collects their non-empty ranges with the offset of
// the unit they belong to.
void parse_aranges(Bytes aranges, alloc::vec::Vec<ArangeEntry>& out) {
    Reader r(aranges);
    while (!r.at_end() && !r.failed()) {
        usize start = r.pos();
        u64 length;
        bool dwarf64;
        if (!initial_length(r, length, dwarf64)) return;
        usize end = r.pos() + static_cast<usize>(length);
        u16 version = r.u16_();
        u64 unit = r.sized(dwarf64 ? 8 : 4);
        u8 as = r.u8_();
        u8 seg = r.u8_();
        if (r.failed() || version != 2 || (as != 4 && as != 8) || seg != 0) {
            // The set's end is already known, so an unsupported header costs only that set.
            r.seek(end);
            continue;
        }
        usize tuple = 2 * as;
        // Tuples are aligned to their own size, counted from the start of the set. A 32-bit header
        // takes 12 bytes, so with 8-byte addresses and 16-byte tuples the padding is 4.
        usize pad = (tuple - (r.pos() - start) % tuple) % tuple;
        r.skip(pad);
        // Requires room for a whole tuple, so a set without a terminator does not read into the
        // next one.
        while (r.pos() + tuple <= end) {
            u64 b = r.sized(as), l = r.sized(as);
            if (b == 0 && l == 0) break;
            // The second test drops a range whose end would wrap past the largest address.
            if (l != 0 && b + l > b) out.push(ArangeEntry{b, b + l, unit});
        }
        r.seek(end);
    }
    core::slice::sort_unstable_by(out.as_slice(), [](const ArangeEntry& a, const ArangeEntry& b) {
        return a.begin < b.begin;
    });
}

}  // namespace zelk::backtrace::dwarf
