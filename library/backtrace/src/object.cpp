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
    if (size == 0 || size / MAX_INFLATE_RATIO > data.len) return None;
    if (size > static_cast<u64>(ISIZE_MAX)) return None;
    auto buf = alloc::vec::Vec<u8>::try_with_capacity(static_cast<usize>(size));
    if (buf.is_err()) return None;
    alloc::vec::Vec<u8> v = static_cast<alloc::vec::Vec<u8>&&>(buf.value());
    if (!inflate::decompress_zlib(data, {v.as_mut_ptr(), static_cast<usize>(size)})) return None;
    v.set_len(static_cast<usize>(size));
    Bytes out{v.as_ptr(), v.len()};
    stash.buffers.push(static_cast<alloc::vec::Vec<u8>&&>(v));
    return Some(out);
}

}  // namespace

Option<Bytes> section(const elf::Object& o, Str name, Stash& stash) {
    if (const elf::Section* s = o.section_by_name(name)) {
        bool compressed = (s->flags & elf::FLAG_COMPRESSED) != 0;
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
    if (p[4] != 0 || p[5] != 0 || p[6] != 0 || p[7] != 0) return None;
    u64 size = static_cast<u64>(p[8]) << 24 | static_cast<u64>(p[9]) << 16 |
               static_cast<u64>(p[10]) << 8 | p[11];
    return inflate_into(subslice(*raw, 12, raw->len - 12), size, stash);
}

namespace {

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

}  // namespace

Option<AltLink> debugaltlink(const elf::Object& o) {
    const elf::Section* s = o.section_by_name(".gnu_debugaltlink");
    if (s == nullptr) return None;
    auto raw = o.raw_section(*s);
    if (raw.is_none()) return None;
    usize nul = 0;
    while (nul < raw->len && raw->ptr[nul] != 0) ++nul;
    if (nul == 0 || nul == raw->len) return None;
    return Some(AltLink{{raw->ptr, nul}, {raw->ptr + nul + 1, raw->len - nul - 1}});
}

Option<ObjectContext> ObjectContext::new_(Bytes file, Bytes supplementary) {
    auto o = elf::Object::parse(file);
    if (o.is_none()) return None;
    ObjectContext c(static_cast<elf::Object&&>(*o), Stash{});
    dwarf::Sections s = read_sections(c.object_, c.stash_);
    if (!supplementary.is_empty()) {
        if (auto so = elf::Object::parse(supplementary)) {
            auto sup = alloc::boxed::Box<Supplementary>::new_(
                Supplementary{static_cast<elf::Object&&>(*so), Stash{}, addr2line::Context{}});
            dwarf::Sections ss = read_sections(sup->object, sup->stash);
            sup->dwarf = addr2line::Context::new_(ss);
            s.sup_str = ss.str;
            c.sup_ = Some(static_cast<alloc::boxed::Box<Supplementary>&&>(sup));
        }
    }
    c.dwarf_ = addr2line::Context::new_(s);
    if (c.sup_.is_some()) c.dwarf_.set_supplementary(&(*c.sup_)->dwarf);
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
    auto name = object_.search_symtab(address);
    if (name.is_none()) return 0;
    Symbol s{*name, Bytes{}, 0, 0};
    each(ctx, s);
    return 1;
}

}  // namespace zelk::backtrace::object
