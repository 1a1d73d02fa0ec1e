/*
 * Turns a compiled template plus its argument entries into output, and pads the values on the way.
 * write decodes the template byte by byte and hands each argument's function a Formatter built for
 * that placeholder; the functions here mostly finish in one of three padding paths, for text, for
 * integer digits and for numbers made of parts. Those paths share the fill splitting and the
 * options word, which the zero-padding and pointer code changes for a while and then puts back. A
 * failed write ends the message at once, and what was already written stays.
 */
#include "core/src/fmt/mod.hpp"

#include "core/src/panicking.hpp"
#include "core/src/result.hpp"

namespace zelk::core::fmt {

namespace {

// Built from single bytes, low byte first, so p needs no alignment and the host's byte order does
// not matter: 0x34 0x12 reads as 0x1234.
inline u16 read16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
inline u32 read32(const u8* p) {
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}

// Characters are the bytes that are not UTF-8 continuation bytes.
usize char_count(const u8* p, usize n) {
    usize count = 0;
    for (usize i = 0; i < n; ++i) count += (p[i] & 0xC0) != 0x80;
    return count;
}

Result write_fill(Formatter& f, char32_t fill, usize n) {
    for (usize i = 0; i < n; ++i)
        if (f.write_char(fill).is_err()) return ERR;
    return OK;
}

// Fill before and after for padding `d` under alignment `a`, where an
// alignment that was not given means `dflt`.
struct Split {
    usize pre, post;
};
Split split_padding(rt::Alignment a, rt::Alignment dflt, usize d) {
    if (a == rt::Alignment::Unknown) a = dflt;
    // Centring an odd amount puts the extra fill after the text: d = 5 gives 2 before and 3 after.
    usize pre = a == rt::Alignment::Left ? 0 : a == rt::Alignment::Right ? d : d / 2;
    return Split{pre, d - pre};
}

// Bits 21 to 28 and bit 31 survive zero padding. The others are cleared first because
// ZERO_PAD_OPTIONS is ORed in and would otherwise mix with the old fill and alignment.
constexpr u32 ZERO_PAD_KEEP = 0x1FE0'0000u | 0x8000'0000u;
constexpr u32 ZERO_PAD_OPTIONS =
    static_cast<u32>('0') | (static_cast<u32>(rt::Alignment::Right) << rt::ALIGN_SHIFT);

}  // namespace

// Reached from count_entry when a width or precision argument is negative or above 65535, since
// the options hold both in 16 bits.
void rt::count_out_of_range() { panicking::panic("Formatting argument out of range"); }

// Vectorising the formatter's two output words would load them as one
// 16-byte value right after storing them as two, a store-forwarding stall
// on every call.
[[gnu::optimize("no-tree-slp-vectorize")]] Result write(DynWrite out, Arguments args) {
    if (args.is_plain()) return out.vtable->write_str(out.data, args.as_str());
    const u8* p = args.template_bytes();
    const rt::Argument* entries = args.entries();
    void* const data = out.data;
    const WriteVTable* const vtable = out.vtable;
    auto write_str = vtable->write_str;
    // Next argument entry. It runs on from placeholder to placeholder, and an explicit index moves
    // it for the later ones too: after index 3, a placeholder without an index takes entry 4.
    usize index = 0;
    for (;;) {
        u8 b = *p++;
        if (b < 0x80) {
            // END shares the range of the short literal lengths, so it is tested before b is used
            // as a length. A byte of 5 means that the next five bytes are text.
            if (b == rt::END) return OK;
            if (write_str(data, Str(reinterpret_cast<const char*>(p), b)).is_err()) return ERR;
            p += b;
            continue;
        }
        if (b == rt::LONG_LITERAL) {
            u16 n = read16(p);
            p += 2;
            if (write_str(data, Str(reinterpret_cast<const char*>(p), n)).is_err()) return ERR;
            p += n;
            continue;
        }
        // A new Formatter for each placeholder keeps one placeholder's options from leaking into
        // the next.
        Formatter f;
        f.out.data = data;
        f.out.vtable = vtable;
        if (b != rt::ARG) {
            // The optional fields have no tags of their own: they follow in the fixed order flags,
            // width, precision, index, and p advances only past those whose bit is set.
            if (b & rt::HAS_OPTIONS) {
                f.options.flags = read32(p);
                p += 4;
            }
            if (b & rt::HAS_WIDTH) {
                f.options.width = read16(p);
                p += 2;
            }
            if (b & rt::HAS_PRECISION) {
                f.options.precision = read16(p);
                p += 2;
            }
            if (b & rt::HAS_INDEX) {
                index = read16(p);
                p += 2;
            }
            // Here the width field holds an entry number, not a width: 2 means that the width is
            // the count stored in entries[2]. Precision works the same way.
            if (b & rt::WIDTH_FROM_COUNT) f.options.width = entries[f.options.width].count();
            if (b & rt::PRECISION_FROM_COUNT)
                f.options.precision = entries[f.options.precision].count();
        }
        const rt::Argument& a = entries[index];
        if (a.function()(a.value, f).is_err()) return ERR;
        ++index;
    }
}

// Precision cuts first, then width pads what is left. "héllo" with precision 2 and width 5 keeps 3
// bytes but 2 characters, so three fills follow it.
Result Formatter::pad_slow(Str s) {
    if ((options.flags & (rt::WIDTH_GIVEN | rt::PRECISION_GIVEN)) == 0) return write_str(s);
    const u8* b = s.bytes();
    usize chars;
    if (options.has_precision()) {
        // Keep the first `precision` characters, stepping by lead byte.
        usize want = options.precision, i = 0;
        chars = 0;
        while (chars < want && i < s.len) {
            u8 lead = b[i];
            i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            ++chars;
        }
        // A character cut short at the end of the text could carry i past it; the clamp keeps the
        // length inside.
        if (i > s.len) i = s.len;
        s.len = i;
    } else {
        chars = char_count(b, s.len);
    }
    // Also covers a precision given without a width, and keeps the subtraction below from
    // wrapping.
    if (chars >= options.width) return write_str(s);
    usize d = static_cast<u16>(options.width - chars);
    Split sp = split_padding(options.get_align(), rt::Alignment::Left, d);
    char32_t fill = options.get_fill();
    if (write_fill(*this, fill, sp.pre).is_err()) return ERR;
    if (write_str(s).is_err()) return ERR;
    return write_fill(*this, fill, sp.post);
}

namespace {
inline Result prefix_of(Formatter& f, char32_t sign, Str prefix) {
    if (sign != 0 && f.write_char(sign).is_err()) return ERR;
    if (!prefix.is_empty()) return f.write_str(prefix);
    return OK;
}
}  // namespace

Result write_prefix(Formatter& f, char32_t sign, Str prefix) { return prefix_of(f, sign, prefix); }

// Digits are counted in bytes, so they must be ASCII. For -42 at width 6, len is 3 and d is 3: "
// -42" by default, "-00042" with zero padding.
Result Formatter::pad_integral_slow(bool is_nonnegative, Str prefix, Str digits) {
    usize len = digits.len;
    char32_t sign = 0;
    if (!is_nonnegative) {
        sign = '-';
        ++len;
    } else if (options.get_sign_plus()) {
        sign = '+';
        ++len;
    }
    Str pre{};  // absent unless the alternate flag asks for it
    if (options.get_alternate()) {
        pre = prefix;
        len += char_count(prefix.bytes(), prefix.len);
    }
    if (len >= options.width) {
        if (prefix_of(*this, sign, pre).is_err()) return ERR;
        return write_str(digits);
    }
    usize d = options.width - len;
    // Zeros go between the prefix and the digits, whatever fill and alignment were asked for: 0x1f
    // at width 8 becomes 0x00001f.
    if (options.get_sign_aware_zero_pad()) {
        FormattingOptions saved = options;
        options.flags = (options.flags & ZERO_PAD_KEEP) | ZERO_PAD_OPTIONS;
        if (prefix_of(*this, sign, pre).is_err()) return ERR;
        if (write_fill(*this, '0', d).is_err()) return ERR;
        if (write_str(digits).is_err()) return ERR;
        options = saved;
        return OK;
    }
    Split sp = split_padding(options.get_align(), rt::Alignment::Right, d);
    char32_t fill = options.get_fill();
    if (write_fill(*this, fill, sp.pre).is_err()) return ERR;
    if (prefix_of(*this, sign, pre).is_err()) return ERR;
    if (write_str(digits).is_err()) return ERR;
    return write_fill(*this, fill, sp.post);
}

Result Formatter::write_formatted_parts(const numfmt::Formatted& formatted) {
    static constexpr char ZEROES[] =
        "0000000000000000000000000000000000000000000000000000000000000000";
    if (!formatted.sign.is_empty() && write_str(formatted.sign).is_err()) return ERR;
    for (const numfmt::Part& part : formatted.parts) {
        switch (part.kind) {
            case numfmt::Part::Zero: {
                usize n = part.zeros;
                // Long runs go out in slices of the constant: 150 zeros take writes of 64, 64 and
                // 22.
                while (n > 0) {
                    usize k = n < 64 ? n : 64;
                    if (write_str(Str(ZEROES, k)).is_err()) return ERR;
                    n -= k;
                }
                break;
            }
            case numfmt::Part::Num: {
                // A u16 has at most five decimal digits. They are filled in from the right, so 305
                // stores 5, 0, 3.
                char buf[5];
                usize len = part.len();
                u16 v = part.num;
                for (usize i = len; i > 0; --i) {
                    buf[i - 1] = static_cast<char>('0' + v % 10);
                    v = static_cast<u16>(v / 10);
                }
                if (write_str(Str(buf, len)).is_err()) return ERR;
                break;
            }
            case numfmt::Part::Copy:
                if (write_str(Str(part.bytes.ptr, part.bytes.len)).is_err()) return ERR;
                break;
        }
    }
    return OK;
}

Result Formatter::pad_formatted_parts(const numfmt::Formatted& formatted) {
    if (options.width == 0) return write_formatted_parts(formatted);
    FormattingOptions saved = options;
    numfmt::Formatted f = formatted;
    // The sign goes out before the zeros, then is blanked in the copy and taken off the width so
    // that it is neither written nor counted twice. "-" with 1.50 at width 8 leaves width 7 and
    // length 4, giving "-0001.50".
    if (options.get_sign_aware_zero_pad()) {
        if (!f.sign.is_empty() && write_str(f.sign).is_err()) return ERR;
        usize sl = f.sign.len;
        f.sign = Str("", 0);
        options.flags = (options.flags & ZERO_PAD_KEEP) | ZERO_PAD_OPTIONS;
        options.width = static_cast<u16>(sl < options.width ? options.width - sl : 0);
    }
    usize len = f.sign.len;
    for (const numfmt::Part& part : f.parts) {
        usize add = part.len();
        // Saturates on overflow, so a huge total cannot wrap to a small one and be padded.
        len = len + add < len ? ~usize{0} : len + add;
    }
    Result r;
    if (len < options.width) {
        usize d = options.width - len;
        Split sp = split_padding(options.get_align(), rt::Alignment::Right, d);
        char32_t fill = options.get_fill();
        if (write_fill(*this, fill, sp.pre).is_err()) return ERR;
        if (write_formatted_parts(f).is_err()) return ERR;
        r = write_fill(*this, fill, sp.post);
    } else {
        r = write_formatted_parts(f);
    }
    options = saved;
    return r;
}

Result pointer_fmt_inner(uintptr_t addr, Formatter& f) {
    FormattingOptions saved = f.options;
    // Must be read before ALTERNATE is forced on below. The alternate form pads with zeros to the
    // full address width, 18 characters for 64-bit pointers, unless a width was given.
    if (f.options.get_alternate()) {
        f.options.flags |= rt::ZERO_PAD;
        if (!f.options.has_width()) {
            f.options.width = 2 + 2 * sizeof(uintptr_t);
            f.options.flags |= rt::WIDTH_GIVEN;
        }
    }
    // pad_integral writes the prefix only under this flag, so the plain form needs it as well to
    // show 0x.
    f.options.flags |= rt::ALTERNATE;
    char buf[2 * sizeof(uintptr_t)];
    usize i = sizeof buf;
    // Runs at least once, so address 0 gives the digit 0.
    do {
        buf[--i] = "0123456789abcdef"[addr & 15];
        addr >>= 4;
    } while (addr != 0);
    Result r = f.pad_integral(true, Str("0x"), Str(buf + i, sizeof buf - i));
    f.options = saved;
    return r;
}

Result fmt_display(Str s, Formatter& f) { return f.pad(s); }
Result rt::str_display(const void* v, Formatter& f) { return f.pad(*static_cast<const Str*>(v)); }
Result fmt_display(bool b, Formatter& f) { return f.pad(b ? Str("true") : Str("false")); }
Result fmt_debug(bool b, Formatter& f) { return fmt_display(b, f); }

Result fmt_display(char32_t c, Formatter& f) {
    // Without width or precision there is nothing to pad or cut, so the character skips the UTF-8
    // buffer.
    if ((f.options.flags & (rt::WIDTH_GIVEN | rt::PRECISION_GIVEN)) == 0) return f.write_char(c);
    char buf[4];
    return f.pad(Str(buf, encode_utf8(c, buf)));
}

Result fmt_display(const Error&, Formatter& f) {
    return f.pad("an error occurred when formatting an argument");
}
Result fmt_debug(const Error&, Formatter& f) { return f.write_str("Error"); }

Result fmt_debug(const any::TypeId& id, Formatter& f) {
    // Width 34 is the two characters of 0x plus 32 digits.
    return f.write_fmt(format_args<"TypeId({:#034x})">(id.t));
}
Result fmt_debug(const any::AnyRef&, Formatter& f) {
    return f.debug_struct("Any").finish_non_exhaustive();
}

// Only the output is passed on, so a width or precision on the outer placeholder does not affect
// the nested message.
Result fmt_display(const Arguments& a, Formatter& f) { return write(f.out, a); }
Result fmt_debug(const Arguments& a, Formatter& f) { return write(f.out, a); }

}  // namespace zelk::core::fmt

namespace zelk::core::result {
fmt::Result fmt_debug(const Unit&, fmt::Formatter& f) { return f.pad("()"); }
}  // namespace zelk::core::result
