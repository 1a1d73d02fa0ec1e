#include "backtrace/src/object.hpp"

namespace zelk::backtrace::object {

Option<Bytes> section(const elf::Object& o, Str name) {
    const elf::Section* s = o.section_by_name(name);
    if (s == nullptr) return None;
    if (s->type == elf::sht::NOBITS || s->size == 0) {
        if ((s->flags & elf::FLAG_COMPRESSED) != 0) return None;
        return Some(Bytes{});
    }
    if ((s->flags & elf::FLAG_COMPRESSED) != 0) return None;
    return o.raw_section(*s);
}

Option<ObjectContext> ObjectContext::new_(Bytes file) {
    auto o = elf::Object::parse(file);
    if (o.is_none()) return None;
    auto get = [&](Str name) {
        auto b = section(*o, name);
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
    auto c = addr2line::Context::new_(s);
    return Some(
        ObjectContext(static_cast<elf::Object&&>(*o), static_cast<addr2line::Context&&>(c)));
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
