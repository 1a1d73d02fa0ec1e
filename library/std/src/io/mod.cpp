/*
 * Out-of-line pieces of the io layer: the panics that slice advancing and formatting end in, debug
 * output of buffers, and formatting into a byte vector.
 */
#include "std/src/io/mod.hpp"

#include "core/src/fmt/builders.hpp"
#include "core/src/panicking.hpp"

namespace zelk::std::io {

// Reached when the list runs out with bytes still to drop: lengths 3 and 4 with n = 9 leave 2.
void advance_slices_beyond_length(SourceLocation loc) {
    core::panicking::panic("advancing io slices beyond their length", core::panic::Location(loc));
}
void advance_slice_beyond_length(SourceLocation loc) {
    core::panicking::panic("advancing IoSlice beyond its length", core::panic::Location(loc));
}
void formatter_error_without_io_error(SourceLocation loc) {
    core::panicking::panic(
        "a formatting trait implementation returned an error when the underlying stream did not",
        core::panic::Location(loc));
}

namespace {
// With `n` zero the loop never reads `p`, so a default slice's null base is fine.
core::fmt::Result debug_bytes(const u8* p, usize n, core::fmt::Formatter& f) {
    auto list = f.debug_list();
    for (usize i = 0; i < n; ++i) list.entry(p[i]);
    return list.finish();
}

// Formats straight into the vector, which never fails.
struct VecSink {
    Vec<u8>* v;
    core::fmt::Result write_str(Str s) {
        v->extend_from_slice(s.bytes(), s.len);
        return core::fmt::OK;
    }
};
}  // namespace

core::fmt::Result fmt_debug(const IoSlice& s, core::fmt::Formatter& f) {
    return debug_bytes(s.base, s.len, f);
}
core::fmt::Result fmt_debug(const IoSliceMut& s, core::fmt::Formatter& f) {
    return debug_bytes(s.base, s.len, f);
}

Result<void> write_fmt(Vec<u8>& v, core::fmt::Arguments args, SourceLocation loc) {
    VecSink out{&v};
    // The sink only returns OK, so an error must come from a value's own formatting code, and
    // there is no I/O error to hand back.
    if (core::fmt::write(out, args).is_err()) formatter_error_without_io_error(loc);
    return Ok();
}

}  // namespace zelk::std::io
