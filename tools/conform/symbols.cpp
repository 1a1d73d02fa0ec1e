/*
 * Answers two requests about symbols, taking fields from Args and writing to Response. Bad input
 * is rejected before ok is written, so a refused request carries no result fields. Names found by
 * address go through the same demangler as names given directly, and fall back to their raw bytes
 * when it returns none.
 */
#include "symbols.hpp"

#include "alloc/src/fmt.hpp"
#include "alloc/src/vec/mod.hpp"
#include "backtrace/src/demangle.hpp"
#include "core/src/fmt/mod.hpp"
#include "hex.hpp"
#include "std/src/backtrace_zq/symbolize.hpp"

namespace zelk::conform::symbols {

namespace zf = core::fmt;
namespace dm = backtrace::demangle;

void demangle(Args args, Response& out) {
    auto b = hex::decode_in_place(args.ptr[0]);
    if (b.is_none()) return out.bad(reason::INVALID_HEX);
    auto d = dm::try_demangle_bytes({b->ptr, b->len});
    out.ok();
    if (d.is_none()) return out.field("none");
    out.hex_field(alloc::fmt::format_inner(zf::format_args<"{}">(*d)).as_bytes());
    out.hex_field(alloc::fmt::format_inner(zf::format_args<"{:#}">(*d)).as_bytes());
}

namespace {

inline constexpr Str BAD_ADDRESS = "invalid address";
inline constexpr Str BAD_PATH = "path contains a NUL byte";

// Takes 1 to 16 digits, so no set bit is shifted out of the 64; other lengths or a non-digit give
// None. For "1f", v is 1, then 1 << 4 | 15 = 31.
Option<u64> hex_number(Str s) {
    if (s.is_empty() || s.len > 16) return None;
    u64 v = 0;
    for (usize i = 0; i < s.len; ++i) {
        int d = hex::digit_value(static_cast<u8>(s.ptr[i]));
        if (d < 0) return None;
        v = v << 4 | static_cast<u64>(d);
    }
    return Some(v);
}

// Fills buf from the end because division yields the last digit first. Ten places hold the largest
// u32, 4294967295.
void decimal_field(Response& out, u32 v) {
    char buf[10];
    usize i = sizeof buf;
    do {
        buf[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    out.field(Str(buf + i, sizeof buf - i));
}

}  // namespace

void symbolize(Args args, Response& out) {
    auto path = hex::decode_in_place(args.ptr[0]);
    if (path.is_none()) return out.bad(reason::INVALID_HEX);
    auto address = hex_number(text(args.ptr[1]));
    if (address.is_none()) return out.bad(BAD_ADDRESS);
    alloc::vec::Vec<u8> cpath;
    for (u8 b : *path) {
        // The path is passed on as a C string, which an inner NUL would cut short.
        if (b == 0) return out.bad(BAD_PATH);
        cpath.push(b);
    }
    cpath.push(0);
    // Must precede the fields that the callback appends for each symbol.
    out.ok();
    std::backtrace_zq::symbolize::resolver::resolve_in_file(
        reinterpret_cast<const char*>(cpath.data()), *address,
        [&](const std::backtrace_zq::symbolize::Symbol& s) {
            if (auto d = dm::try_demangle_bytes(s.name_bytes))
                out.hex_field(alloc::fmt::format_inner(zf::format_args<"{:#}">(*d)).as_bytes());
            else
                out.hex_field(s.name_bytes);
            out.hex_field(s.file);
            decimal_field(out, s.line);
            decimal_field(out, s.column);
        });
}

}  // namespace zelk::conform::symbols
