/*
 * Writes a backtrace as text, piece by piece, into a formatter. A caller keeps one
 * BacktraceFrameFmt for a whole backtrace and calls print_raw_with_column once per symbol, which
 * advances the shared line number; file names pass through output_filename, which may shorten
 * them. A formatter error is returned at once, leaving the line unfinished.
 */
#include "std/src/backtrace_zq/print.hpp"

#include "core/src/str/lossy.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::std::backtrace_zq::print {

namespace zf = core::fmt;

namespace {

zf::Result lossy(zf::Formatter& f, Slice<const u8> b) {
    zf::Result r = zf::OK;
    core::str::lossy::for_each_lossy_piece(b, [&](Str s) {
        // The callback has no way to stop the iteration, so the first error is kept and later
        // pieces are skipped.
        if (r.is_ok()) r = f.write_str(s);
    });
    return r;
}

zf::Result spaces(zf::Formatter& f, usize n) {
    constexpr Str SPACES = "                                ";
    while (n > 0) {
        // Written in chunks of at most the constant's length: 40 spaces go out as 32 and then 8.
        usize k = n < SPACES.len ? n : SPACES.len;
        if (f.write_str(Str(SPACES.ptr, k)).is_err()) return zf::ERR;
        n -= k;
    }
    return zf::OK;
}

}  // namespace

zf::Result output_filename(zf::Formatter& f, Slice<const u8> file, PrintFmt style,
                           Option<Slice<const u8>> cwd) {
    if (style == PrintFmt::Short && cwd.is_some() && !file.is_empty() && file.ptr[0] == '/') {
        Slice<const u8> d = *cwd;
        // The directory without a trailing separator ("/" stays "").
        while (d.len > 0 && d.ptr[d.len - 1] == '/') --d.len;
        // A separator must follow the directory's length, or a mere common prefix would match: for
        // directory "/a/b", the file "/a/bc/x" has 'c' at index 4 and is not below it. The length
        // test comes first and keeps both this index and the loop in bounds.
        bool below = d.len < file.len && file.ptr[d.len] == '/';
        for (usize i = 0; below && i < d.len; ++i) below = file.ptr[i] == d.ptr[i];
        if (below) {
            // Skips the separator as well: "/a/b/c" under "/a/b" leaves "c" and prints "./c". If
            // the rest is not UTF-8, the whole path is printed lossily instead.
            Slice<const u8> rest{file.ptr + d.len + 1, file.len - d.len - 1};
            if (core::str::validations::run_utf8_validation(rest.ptr, rest.len).is_ok())
                return f.write_fmt(zf::format_args<".{}{}">(Str("/"), Str(rest.ptr, rest.len)));
        }
    }
    return lossy(f, file);
}

zf::Result BacktraceFrameFmt::print_raw_with_column(void* ip,
                                                    const Option<symbolize::SymbolName>& name,
                                                    Option<Slice<const u8>> file, Option<u32> line,
                                                    Option<u32> column) {
    // Prints nothing but still uses up a number, so the short style can show a gap.
    if (style == PrintFmt::Short && ip == nullptr) {
        ++n;
        return zf::OK;
    }
    if (f.write_fmt(zf::format_args<"{:4}: ">(n)).is_err()) return zf::ERR;
    ++n;
    if (style == PrintFmt::Full) {
        // Room for "0x" and the 16 digits of a 64-bit address, filled from the end backwards. The
        // do-while gives address zero its one digit.
        char buf[20];
        usize i = sizeof buf;
        uintptr_t v = reinterpret_cast<uintptr_t>(ip);
        do {
            buf[--i] = "0123456789abcdef"[v & 0xF];
            v >>= 4;
        } while (v != 0);
        buf[--i] = 'x';
        buf[--i] = '0';
        usize len = sizeof buf - i;
        // Aligns addresses to the right in 18 columns: "0x401000" has 8 characters and gets 10
        // spaces before it.
        if (spaces(f, len < 18 ? 18 - len : 0).is_err()) return zf::ERR;
        if (f.write_str(Str(buf + i, len)).is_err() || f.write_str(" - ").is_err()) return zf::ERR;
    }
    zf::Result r;
    if (name.is_none())
        r = f.write_str("<unknown>");
    else if (style == PrintFmt::Short)
        r = f.write_fmt(zf::format_args<"{:#}">(*name));
    else
        r = f.write_fmt(zf::format_args<"{}">(*name));
    if (r.is_err() || f.write_str("\n").is_err()) return zf::ERR;
    if (file.is_none() || line.is_none()) return zf::OK;
    // Makes up for the address column, which only the full style has.
    if (style == PrintFmt::Full && spaces(f, 18).is_err()) return zf::ERR;
    if (f.write_str("             at ").is_err()) return zf::ERR;
    if (output_filename(f, *file, style, cwd).is_err()) return zf::ERR;
    if (f.write_fmt(zf::format_args<":{}">(*line)).is_err()) return zf::ERR;
    if (column.is_some() && f.write_fmt(zf::format_args<":{}">(*column)).is_err()) return zf::ERR;
    return f.write_str("\n");
}

}  // namespace zelk::std::backtrace_zq::print
