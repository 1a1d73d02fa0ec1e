/*
 * Writes what is left of a case mapping, either as plain text or as a debug list nested inside the
 * iterator's name.
 */
#include "core/src/char/methods.hpp"

#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"

namespace zelk::core::char_ {

namespace {

// The characters not yet taken, as a list.
struct Remaining {
    // Borrowed from the iterator, which must outlive this view.
    Slice<const char32_t> chars;
};
fmt::Result fmt_debug(const Remaining& r, fmt::Formatter& f) {
    auto list = f.debug_list();
    for (char32_t c : r.chars) list.entry(c);
    return list.finish();
}

}  // namespace

fmt::Result fmt_display(const CaseMappingIter& it, fmt::Formatter& f) {
    // Room for three characters of at most four UTF-8 bytes each.
    char buf[12];
    usize n = 0;
    for (char32_t c : it.as_slice()) n += fmt::encode_utf8(c, buf + n);
    return f.write_str(Str(buf, n));
}

fmt::Result fmt_debug(const CaseMappingIter& it, fmt::Formatter& f) {
    Remaining r{it.as_slice()};
    return f.debug_tuple_field1_finish("CaseMappingIter", fmt::DebugRef::of(r));
}

// Adds the outer name, giving for example ToUppercase(CaseMappingIter(['S', 'S'])).
fmt::Result debug_case_iter(Str name, const CaseMappingIter& it, fmt::Formatter& f) {
    return f.debug_tuple_field1_finish(name, fmt::DebugRef::of(it));
}

}  // namespace zelk::core::char_
