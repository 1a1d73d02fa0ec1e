/*
 * Parsing copies the section headers and the defined function and object symbols out of an ELF
 * image once, and the const lookups then search those lists. Names and section contents stay
 * slices of the input bytes, so those bytes must outlive the object and whatever it returns.
 * Parsing finishes by sorting the symbols by address, which the binary search for an address
 * relies on.
 */
#include "backtrace/src/elf.hpp"

#include "core/src/slice/sort/mod.hpp"

namespace zelk::backtrace::elf {

namespace {

constexpr u16 SHN_UNDEF = 0;
constexpr u16 SHN_XINDEX = 0xFFFF;
constexpr u8 STT_OBJECT = 1;
constexpr u8 STT_FUNC = 2;

bool equal(Bytes a, Str b) {
    if (a.len != b.len) return false;
    for (usize i = 0; i < a.len; ++i)
        if (a.ptr[i] != static_cast<u8>(b.ptr[i])) return false;
    return true;
}

}  // namespace

Option<Object> Object::parse(Bytes data) {
    if (data.len < 64) return None;
    const u8* h = data.ptr;
    if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') return None;
    if (h[4] != 2 /* ELFCLASS64 */ || h[5] != 1 /* little-endian */ || h[6] != 1) return None;
    Reader r(data, 0x28);
    u64 shoff = r.u64_();
    r.skip(4 + 2 + 2 + 2);  // flags, ehsize, phentsize, phnum
    u16 shentsize = r.u16_();
    u64 shnum = r.u16_();
    u32 shstrndx = r.u16_();
    if (r.failed()) return None;
    Object obj;
    obj.data_ = data;
    // A file without a section table is still accepted; its lists stay empty, so every lookup
    // finds nothing.
    if (shoff == 0) return Some(static_cast<Object&&>(obj));
    // The loop below strides by 64, so another entry size is refused. Section 0 must fit before
    // its extended-numbering fields are read.
    if (shentsize != 64 || !fits(data, shoff, 64)) return None;
    // Extended numbering: the real count and name-table index in section 0.
    Reader s0(data, static_cast<usize>(shoff));
    s0.skip(0x20);
    u64 size0 = s0.u64_();
    u32 link0 = s0.u32_();
    if (shnum == 0) shnum = size0;
    if (shstrndx == SHN_XINDEX) shstrndx = link0;
    // Dividing the remaining bytes avoids the overflow that shnum * 64 could have, and bounds both
    // the reservation and the loop. With 200 bytes after shoff, at most 3 headers are accepted.
    if (shnum > (data.len - shoff) / 64) return None;

    struct Raw {
        u32 name;
        Section s;
    };
    // Names are resolved in a second pass, because the section holding them can come anywhere in
    // the table.
    alloc::vec::Vec<Raw> raw;
    raw.reserve(static_cast<usize>(shnum));
    for (u64 i = 0; i < shnum; ++i) {
        Reader e(data, static_cast<usize>(shoff + 64 * i));
        Raw x{};
        x.name = e.u32_();
        x.s.type = e.u32_();
        x.s.flags = e.u64_();
        x.s.addr = e.u64_();
        x.s.offset = e.u64_();
        x.s.size = e.u64_();
        x.s.link = e.u32_();
        e.u32_();  // info
        x.s.addralign = e.u64_();
        raw.push(x);
    }
    Bytes names;
    if (shstrndx < raw.len() && raw[shstrndx].s.type != sht::NOBITS)
        names = subslice(data, raw[shstrndx].s.offset, raw[shstrndx].s.size);
    obj.sections_.reserve(raw.len());
    for (Raw& x : raw) {
        x.s.name = cstr_at(names, x.name);
        obj.sections_.push(x.s);
    }

    // Symbols: the full table, or the dynamic one when that is all there is.
    const Section* table = nullptr;
    // If several tables qualify, the last wins. The pointer stays valid because sections_ no
    // longer grows.
    for (const Section& s : obj.sections_)
        if (s.type == sht::SYMTAB && s.size >= 24) table = &s;
    if (table == nullptr)
        for (const Section& s : obj.sections_)
            if (s.type == sht::DYNSYM && s.size >= 24) table = &s;
    if (table != nullptr && table->link < obj.sections_.len()) {
        const Section& strs = obj.sections_[table->link];
        if (strs.type != sht::NOBITS) obj.strtab_ = subslice(data, strs.offset, strs.size);
        Bytes t = table->type == sht::NOBITS ? Bytes{} : subslice(data, table->offset, table->size);
        // A trailing partial entry is ignored: 50 bytes yield the entries at 0 and 24.
        for (usize off = 0; off + 24 <= t.len; off += 24) {
            Reader e(t, off);
            u32 name = e.u32_();
            u8 info = e.u8_();
            e.u8_();
            u16 shndx = e.u16_();
            u64 value = e.u64_();
            u64 size = e.u64_();
            // The low four bits are the type and the high four the binding, so 0x12 is a global
            // function.
            u8 type = info & 0xF;
            if ((type == STT_FUNC || type == STT_OBJECT) && shndx != SHN_UNDEF)
                obj.syms_.push(ParsedSym{value, size, name});
        }
        core::slice::sort_unstable_by(
            obj.syms_.as_slice(),
            [](const ParsedSym& a, const ParsedSym& b) { return a.address < b.address; });
    }
    return Some(static_cast<Object&&>(obj));
}

const Section* Object::section_by_name(Str name) const {
    for (const Section& s : sections_)
        if (equal(s.name, name)) return &s;
    return nullptr;
}

Option<Bytes> Object::raw_section(const Section& s) const {
    if (s.type == sht::NOBITS) return Some(Bytes{});
    if (!fits(data_, s.offset, s.size)) return None;
    return Some(subslice(data_, s.offset, s.size));
}

// With symbols at 0x10, 0x20 and 0x30, address 0x28 ends with lo at 2, which selects the one at
// 0x20. Only that candidate is tested, even if an earlier, larger symbol also spans the address.
Option<Bytes> Object::search_symtab(u64 address) const {
    // The last symbol whose address is <= address.
    usize lo = 0, hi = syms_.len();
    while (lo < hi) {
        usize mid = lo + (hi - lo) / 2;
        if (syms_[mid].address <= address)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return None;
    const ParsedSym& s = syms_[lo - 1];
    // The subtraction cannot wrap, since the search guarantees s.address <= address. A symbol of
    // size 0 matches its own address only.
    if (address - s.address > s.size) return None;
    Bytes name = cstr_at(strtab_, s.name);
    if (name.is_empty()) return None;
    return Some(name);
}

Option<Bytes> Object::build_id() const {
    for (const Section& s : sections_) {
        if (s.type != sht::NOTE) continue;
        u64 align = s.addralign == 8 ? 8 : s.addralign <= 4 ? 4 : 0;
        if (align == 0) continue;
        auto body = raw_section(s);
        if (body.is_none()) continue;
        Reader r(*body);
        while (r.remaining() >= 12) {
            u64 namesz = r.u32_();
            u64 descsz = r.u32_();
            u32 type = r.u32_();
            Bytes name = r.take(namesz);
            r.skip((align - namesz % align) % align);
            Bytes desc = r.take(descsz);
            r.skip((align - descsz % align) % align);
            // A description already read is still examined after a failure, so a last note lacking
            // its trailing padding can match.
            if (r.failed() && desc.is_empty()) break;
            if (type == 3 && name.len == 4 && name.ptr[0] == 'G' && name.ptr[1] == 'N' &&
                name.ptr[2] == 'U' && name.ptr[3] == 0)
                return Some(desc);
        }
    }
    return None;
}

}  // namespace zelk::backtrace::elf
