/*
 * Turns the bytes of an ELF file, with an optional supplementary file and package, into a context
 * that maps addresses to symbols. Sections are found by name, inflated where needed into a stash
 * that keeps the buffers alive, and gathered into the sets from which the DWARF contexts are
 * built. Split units are loaded later, through a callback registered with the main context: the
 * package index is tried first, then a mapped .dwo file. The main context points at the
 * supplementary and split parts, so these live in boxes whose addresses survive a move of the
 * whole.
 */
#include "backtrace/src/object.hpp"

#include "backtrace/src/inflate.hpp"

namespace zelk::backtrace::object {

namespace {

bool starts_with(Bytes b, Str s) {
    if (b.len < s.len) return false;
    for (usize i = 0; i < s.len; ++i)
        if (b.ptr[i] != static_cast<u8>(s.ptr[i])) return false;
    return true;
}

// Inflates `data` into a stash buffer of exactly `size` bytes.
Option<Bytes> inflate_into(Bytes data, u64 size, Stash& stash) {
    // Dividing avoids a product that could overflow: 10 input bytes allow up to 11351, since 11351
    // / 1032 is 10, while 11352 gives 11 and is refused.
    if (size == 0 || size / MAX_INFLATE_RATIO > data.len) return None;
    if (size > static_cast<u64>(ISIZE_MAX)) return None;
    auto buf = alloc::vec::Vec<u8>::try_with_capacity(static_cast<usize>(size));
    if (buf.is_err()) return None;
    alloc::vec::Vec<u8> v = static_cast<alloc::vec::Vec<u8>&&>(buf.value());
    if (!inflate::decompress_zlib(data, {v.as_mut_ptr(), static_cast<usize>(size)})) return None;
    // The bytes went into spare capacity, so the length is set after inflating succeeds. The push
    // below moves the vector's handle and not its heap buffer, which keeps `out` valid.
    v.set_len(static_cast<usize>(size));
    Bytes out{v.as_ptr(), v.len()};
    stash.buffers.push(static_cast<alloc::vec::Vec<u8>&&>(v));
    return Some(out);
}

}  // namespace

Option<Bytes> section(const elf::Object& o, Str name, Stash& stash) {
    if (const elf::Section* s = o.section_by_name(name)) {
        bool compressed = (s->flags & elf::FLAG_COMPRESSED) != 0;
        // A section without stored bytes counts as present but empty, unless it is flagged
        // compressed: then the header that must precede the stream is missing.
        if (s->type == elf::sht::NOBITS || s->size == 0) {
            if (compressed) return None;
            return Some(Bytes{});
        }
        auto raw = o.raw_section(*s);
        if (raw.is_none() || !compressed) return raw;
        // Elf64_Chdr: type, reserved, size, alignment; then the stream.
        if (raw->len < 24) return None;
        Reader r(*raw);
        u32 type = r.u32_();
        r.u32_();
        u64 size = r.u64_();
        if (type != 1 /* ELFCOMPRESS_ZLIB */) return None;
        return inflate_into(subslice(*raw, 24, raw->len - 24), size, stash);
    }
    // The older GNU form: .zdebug_NAME, "ZLIB", the size in big-endian.
    if (name.len < 7 || !(Str(name.ptr, 7) == Str(".debug_"))) return None;
    // Needs no NUL because the length is passed along: .debug_info (11 characters) becomes
    // .zdebug_info (12). Names above 63 characters do not fit and give none.
    char zname[64];
    if (name.len + 1 > sizeof zname) return None;
    zname[0] = '.';
    zname[1] = 'z';
    for (usize i = 1; i < name.len; ++i) zname[i + 1] = name.ptr[i];
    const elf::Section* z = o.section_by_name(Str(zname, name.len + 1));
    if (z == nullptr || z->type == elf::sht::NOBITS) return None;
    auto raw = o.raw_section(*z);
    if (raw.is_none() || raw->len < 12 || !starts_with(*raw, "ZLIB")) return None;
    const u8* p = raw->ptr;
    // The size takes bytes 4 to 11. Its upper half must be zero, so the last four bytes give the
    // value: 00 01 00 00 is 65536.
    if (p[4] != 0 || p[5] != 0 || p[6] != 0 || p[7] != 0) return None;
    u64 size = static_cast<u64>(p[8]) << 24 | static_cast<u64>(p[9]) << 16 |
               static_cast<u64>(p[10]) << 8 | p[11];
    return inflate_into(subslice(*raw, 12, raw->len - 12), size, stash);
}

namespace {

// A section that is missing or unreadable becomes an empty one, so it does not stop the others
// from being used.
dwarf::Sections read_sections(const elf::Object& o, Stash& stash) {
    auto get = [&](Str name) {
        auto b = section(o, name, stash);
        return b.is_some() ? *b : Bytes{};
    };
    dwarf::Sections s;
    s.info = get(".debug_info");
    s.abbrev = get(".debug_abbrev");
    s.str = get(".debug_str");
    s.line = get(".debug_line");
    s.line_str = get(".debug_line_str");
    s.addr = get(".debug_addr");
    s.str_offsets = get(".debug_str_offsets");
    s.ranges = get(".debug_ranges");
    s.rnglists = get(".debug_rnglists");
    s.aranges = get(".debug_aranges");
    return s;
}

// The sections of a .dwo file or a package.
dwarf::Sections read_dwo_sections(const elf::Object& o, Stash& stash) {
    auto get = [&](Str name) {
        auto b = section(o, name, stash);
        return b.is_some() ? *b : Bytes{};
    };
    // addr and ranges stay empty here; load_split fills them from the parent object.
    dwarf::Sections s;
    s.info = get(".debug_info.dwo");
    s.abbrev = get(".debug_abbrev.dwo");
    s.str = get(".debug_str.dwo");
    s.str_offsets = get(".debug_str_offsets.dwo");
    s.rnglists = get(".debug_rnglists.dwo");
    return s;
}

// Narrows `s` to the contributions of the unit `id` that the package's
// .debug_cu_index lists (versions 2 and 5 of the index).
bool package_unit(Bytes index, u64 id, dwarf::Sections& s) {
    Reader r(index);
    u32 version = r.u32_();
    u64 columns = r.u32_(), units = r.u32_(), slots = r.u32_();
    if (r.failed() || (version != 2 && version != 5) || slots == 0 || (slots & (slots - 1)) != 0 ||
        columns == 0 || columns > 16)
        return false;
    // The tables follow a 16-byte header back to back. With 8 slots, 3 columns and 2 units, rows
    // start at 80, ids at 112, offsets at 124 and sizes at 148, and the index must hold 172 bytes.
    // The 64-bit arithmetic cannot overflow, as the counts are 32-bit and columns is at most 16.
    u64 hashes = 16, rows = hashes + 8 * slots, ids = rows + 4 * slots;
    u64 offsets = ids + 4 * columns, sizes = offsets + 4 * columns * units;
    if (sizes + 4 * columns * units > index.len) return false;
    auto u32_at = [&](u64 at) { return load<u32>(index.ptr + at); };
    // Double hashing: the low word of the id picks the first slot, the high word the step. An odd
    // step visits each slot of a power-of-two table once: with 8 slots, start 6 and step 3 give 6,
    // 1, 4, 7, 2, 5, 0, 3.
    u64 mask = slots - 1, h = id & mask, step = ((id >> 32) & mask) | 1;
    u32 row = 0;
    for (u64 probes = 0; probes < slots; ++probes, h = (h + step) & mask) {
        u32 at = u32_at(rows + 4 * h);
        if (at == 0) return false;
        if (load<u64>(index.ptr + hashes + 8 * h) == id) {
            row = at;
            break;
        }
    }
    // Rows count from 1, as 0 marks a free slot. The upper bound keeps the cells computed below
    // inside both tables.
    if (row == 0 || row > units) return false;
    // Narrowing works on a copy, so a failure halfway leaves `s` as it was.
    dwarf::Sections out = s;
    bool have_info = false;
    for (u64 c = 0; c < columns; ++c) {
        u64 cell = (row - 1) * columns + c;
        u64 off = u32_at(offsets + 4 * cell), size = u32_at(sizes + 4 * cell);
        Bytes* target = nullptr;
        switch (u32_at(ids + 4 * c)) {
            case 1:
                target = &out.info;
                have_info = true;
                break;
            case 3:
                target = &out.abbrev;
                break;
            case 6:
                target = &out.str_offsets;
                break;
            case 8:  // version 5 only: 8 is DW_SECT_MACRO in version 2
                if (version == 5) target = &out.rnglists;
                break;
            default:
                break;
        }
        if (target == nullptr) continue;
        // Tested here because subslice would turn a bad range into an empty section instead of a
        // failure. The subtraction cannot wrap once `off` is within the length.
        if (off > target->len || size > target->len - off) return false;
        *target = subslice(*target, off, size);
    }
    if (!have_info) return false;
    s = out;
    return true;
}

}  // namespace

// Returns the context for the split unit of `skeleton`, or null if neither source yields one.
// `self` is the Splits that new_ registered.
addr2line::Context* ObjectContext::load_split(void* self, const dwarf::Unit& skeleton) {
    auto* sp = static_cast<Splits*>(self);
    auto unit = alloc::boxed::Box<Splits::Unit>::new_(Splits::Unit{None, Stash{}, {}});
    dwarf::Sections s;
    bool found = false;
    if (sp->package.is_some() && skeleton.dwo_id.is_some()) {
        s = sp->package_sections;
        found = package_unit(sp->cu_index, *skeleton.dwo_id, s);
    }
    if (!found) {
        if (sp->mapper == nullptr || skeleton.dwo_name.is_empty()) return nullptr;
        alloc::vec::Vec<u8> path;
        Bytes dir = skeleton.comp_dir, name = skeleton.dwo_name;
        // A relative name is joined to the compilation directory: /src and a.dwo give /src/a.dwo.
        if (name.ptr[0] != '/' && !dir.is_empty()) {
            path.extend_from_slice(dir.ptr, dir.len);
            if (dir.ptr[dir.len - 1] != '/') path.push('/');
        }
        path.extend_from_slice(name.ptr, name.len);
        // The mapper takes a C string, so an embedded NUL would cut the path short and name a
        // different file.
        for (u8 b : path)
            if (b == 0) return nullptr;
        path.push(0);
        auto bytes = sp->mapper->map(reinterpret_cast<const char*>(path.as_ptr()));
        if (bytes.is_none()) return nullptr;
        // The unit takes over the mapping before parsing, so the early return below also unmaps
        // it.
        unit->file = Some(Splits::Mapped(*bytes, sp->mapper));
        auto o = elf::Object::parse(*bytes);
        if (o.is_none()) return nullptr;
        s = read_dwo_sections(*o, unit->stash);
    }
    s.addr = sp->parent.addr;
    s.ranges = sp->parent.ranges;
    unit->dwarf = addr2line::Context::new_split(s, skeleton);
    // Taken before the box moves into `units`; the heap object stays where it is, so the pointer
    // remains good.
    addr2line::Context* c = &unit->dwarf;
    sp->units.push(static_cast<alloc::boxed::Box<Splits::Unit>&&>(unit));
    return c;
}

Option<AltLink> debugaltlink(const elf::Object& o) {
    const elf::Section* s = o.section_by_name(".gnu_debugaltlink");
    if (s == nullptr) return None;
    auto raw = o.raw_section(*s);
    if (raw.is_none()) return None;
    usize nul = 0;
    while (nul < raw->len && raw->ptr[nul] != 0) ++nul;
    // An empty name or a missing terminator gives none. For a.debug, a NUL and 20 more bytes,
    // `nul` is 7 and the build id has 28 - 7 - 1 = 20 bytes.
    if (nul == 0 || nul == raw->len) return None;
    return Some(AltLink{{raw->ptr, nul}, {raw->ptr + nul + 1, raw->len - nul - 1}});
}

Option<ObjectContext> ObjectContext::new_(Bytes file, Bytes supplementary, Bytes package,
                                          const FileMapper* mapper) {
    auto o = elf::Object::parse(file);
    if (o.is_none()) return None;
    ObjectContext c(static_cast<elf::Object&&>(*o), Stash{});
    // Read through the members of `c`, since `o` has been moved from and the inflated buffers must
    // travel with the context.
    dwarf::Sections s = read_sections(c.object_, c.stash_);
    if (!supplementary.is_empty()) {
        // A supplementary file that does not parse is passed over, and the object is still usable
        // without it.
        if (auto so = elf::Object::parse(supplementary)) {
            auto sup = alloc::boxed::Box<Supplementary>::new_(
                Supplementary{static_cast<elf::Object&&>(*so), Stash{}, addr2line::Context{}});
            dwarf::Sections ss = read_sections(sup->object, sup->stash);
            sup->dwarf = addr2line::Context::new_(ss);
            // Must be set before the main context is built from `s` below.
            s.sup_str = ss.str;
            c.sup_ = Some(static_cast<alloc::boxed::Box<Supplementary>&&>(sup));
        }
    }
    c.dwarf_ = addr2line::Context::new_(s);
    if (c.sup_.is_some()) c.dwarf_.set_supplementary(&(*c.sup_)->dwarf);
    auto sp = alloc::boxed::Box<Splits>::new_(Splits{mapper, s, None, Stash{}, {}, {}, {}});
    if (!package.is_empty()) {
        if (auto po = elf::Object::parse(package)) {
            sp->package = Some(static_cast<elf::Object&&>(*po));
            sp->package_sections = read_dwo_sections(*sp->package, sp->package_stash);
            if (auto idx = section(*sp->package, ".debug_cu_index", sp->package_stash))
                sp->cu_index = *idx;
        }
    }
    // The loader gets the address of the boxed Splits, which stays the same when the box moves
    // into `c` and `c` into the result.
    c.dwarf_.set_split_loader(&ObjectContext::load_split, &*sp);
    c.splits_ = Some(static_cast<alloc::boxed::Box<Splits>&&>(sp));
    return Some(static_cast<ObjectContext&&>(c));
}

usize ObjectContext::resolve_dyn(u64 address, void (*each)(void*, const Symbol&), void* ctx) {
    struct State {
        ObjectContext* self;
        u64 address;
        void (*each)(void*, const Symbol&);
        void* ctx;
    } st{this, address, each, ctx};
    usize n = dwarf_.find_frames(address, [&st](const addr2line::Frame& f) {
        Bytes name = f.name;
        if (name.is_empty())
            if (auto sym = st.self->object_.search_symtab(st.address)) name = *sym;
        Symbol s{name, f.file, f.line, f.column};
        st.each(st.ctx, s);
    });
    if (n > 0) return n;
    // Without DWARF frames the symbol table supplies one symbol with no file or line; if it has
    // none either, the callback is not run.
    auto name = object_.search_symtab(address);
    if (name.is_none()) return 0;
    Symbol s{*name, Bytes{}, 0, 0};
    each(ctx, s);
    return 1;
}

}  // namespace zelk::backtrace::object
