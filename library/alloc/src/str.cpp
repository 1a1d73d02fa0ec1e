/*
 * Builds owned UTF-8 strings from bytes or UTF-16 units, and changes the case of text. A string is
 * made either by validating a buffer and taking it over, or by appending well-formed UTF-8 to a
 * new vector; both end in from_utf8_unchecked, so the work before that call upholds the string's
 * invariant. Strict forms stop at the first bad sequence with an error, while lossy forms write
 * U+FFFD and go on. Lowercasing and uppercasing run a word-wise pass over leading ASCII, then go
 * character by character through an Out cursor, which must be finished before the vector is used
 * again.
 */
#include "alloc/src/str.hpp"

#include <bit>

#include "core/src/char/decode.hpp"
#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/str/lossy.hpp"
#include "core/src/str/validations.hpp"
#include "core/src/unicode/unicode_data.hpp"

namespace zelk::alloc::string {

namespace {

using core::char_::decode::ByteOrder;
using core::char_::decode::decode_utf16_with;
using core::char_::decode::unit_from_bytes;
using core::str::lossy::REPLACEMENT_CHARACTER;

// A view of bytes as 16-bit units that the compiler may not assume apart
// from the bytes.
using AliasU16 [[gnu::may_alias]] = u16;

// Four bytes hold the longest UTF-8 form. The encoder runs while the arguments are evaluated, so
// the buffer is filled before the append reads it, and its return value is the number of bytes to
// take.
void push_code(Vec<u8>& v, u32 code) {
    u8 buf[4];
    v.extend_from_slice(buf, core::str::validations::encode_utf8_raw(code, buf));
}
void push_replacement(Vec<u8>& v) { v.extend_from_slice(REPLACEMENT_CHARACTER.bytes(), 3); }

// A chunk is a valid run followed by the invalid sequence that ended it, which is empty when the
// input simply ran out. The bytes 61 FF 62 give two chunks and become 61 EF BF BD 62.
void push_lossy_chunks(Vec<u8>& v, Slice<const u8> rest) {
    core::str::Utf8Chunks chunks(rest);
    for (auto c = chunks.next(); c.is_some(); c = chunks.next()) {
        v.extend_from_slice(c->valid.bytes(), c->valid.len);
        if (!c->invalid.is_empty()) push_replacement(v);
    }
}

// Strict decoding of `n` units into `v`; false at the first unpaired surrogate.
template <class Unit>
bool decode_strict(Vec<u8>& v, usize n, Unit&& unit) {
    // Returning false from the surrogate callback ends the decoding. The vector then holds the
    // text before the surrogate, which callers drop along with it.
    return decode_utf16_with(
        n, unit, [&](u32 code) { push_code(v, code); }, [](u16) { return false; });
}

// Same walk as the strict form, but the callback returns true after writing the replacement, so
// decoding carries on with the units that follow.
template <class Unit>
void decode_lossy(Vec<u8>& v, usize n, Unit&& unit) {
    decode_utf16_with(
        n, unit, [&](u32 code) { push_code(v, code); },
        [&](u16) {
            push_replacement(v);
            return true;
        });
}

template <ByteOrder O>
Result<String, FromUtf16Error> from_utf16_bytes(Slice<const u8> b) {
    // Checked before any decoding, so an odd length is reported even when the bytes also contain a
    // lone surrogate.
    if (b.len % 2 != 0) return Err(FromUtf16Error{FromUtf16ErrorKind::OddBytes});
    // Bytes can be read directly as units only when their order matches the machine's and the
    // address is even. Otherwise, and for big-endian input always, each unit is assembled from its
    // two bytes.
    if (O == ByteOrder::Little && ::std::endian::native == ::std::endian::little &&
        reinterpret_cast<::std::uintptr_t>(b.ptr) % 2 == 0)
        return from_utf16({reinterpret_cast<const AliasU16*>(b.ptr), b.len / 2});
    Vec<u8> v;
    if (!decode_strict(v, b.len / 2, [&](usize i) { return unit_from_bytes<O>(b.ptr, i); }))
        return Err(FromUtf16Error{FromUtf16ErrorKind::LoneSurrogate});
    return Ok(String::from_utf8_unchecked(::std::move(v)));
}

template <ByteOrder O>
String from_utf16_bytes_lossy(Slice<const u8> b) {
    // An odd length is kept off this path too, because the unit version has no way to see the
    // trailing byte.
    if (O == ByteOrder::Little && ::std::endian::native == ::std::endian::little &&
        reinterpret_cast<::std::uintptr_t>(b.ptr) % 2 == 0 && b.len % 2 == 0)
        return from_utf16_lossy({reinterpret_cast<const AliasU16*>(b.ptr), b.len / 2});
    usize n = b.len / 2;
    // A starting size, not a bound: 10 units reserve 5 bytes but yield at least 10, so the appends
    // below rely on the vector growing.
    Vec<u8> v = Vec<u8>::with_capacity((n + 1) / 2);
    decode_lossy(v, n, [&](usize i) { return unit_from_bytes<O>(b.ptr, i); });
    // The halved count leaves the last byte out of the decoding. Five bytes decode as two units
    // plus this one replacement.
    if (b.len % 2 != 0) push_replacement(v);
    return String::from_utf8_unchecked(::std::move(v));
}

}  // namespace

Result<String, FromUtf8Error> from_utf8(Vec<u8>&& bytes) {
    auto r = core::str::validations::run_utf8_validation(bytes.as_ptr(), bytes.len());
    // The buffer is moved only once the verdict is known, so it ends up whole in either the string
    // or the error and is not copied here.
    if (r.is_err()) return Err(FromUtf8Error(::std::move(bytes), r.error()));
    return Ok(String::from_utf8_unchecked(::std::move(bytes)));
}

borrow::Cow<Str> from_utf8_lossy(Slice<const u8> bytes) {
    core::str::Utf8Chunks chunks(bytes);
    auto first = chunks.next();
    // No chunk at all means the input was empty.
    if (first.is_none()) return borrow::Cow<Str>::borrowed(Str(""));
    // A first chunk without an invalid part reaches the end of the input, so the whole input is
    // valid. The result then points into the caller's bytes and must not outlive them.
    if (first->invalid.is_empty()) return borrow::Cow<Str>::borrowed(first->valid);
    // Only a first estimate: a single FF byte becomes three bytes, so the text can outgrow the
    // input.
    Vec<u8> v = Vec<u8>::with_capacity(bytes.len);
    v.extend_from_slice(first->valid.bytes(), first->valid.len);
    push_replacement(v);
    // The first chunk is already written, so chunking starts again on what the iterator has left.
    push_lossy_chunks(v, chunks.source());
    return borrow::Cow<Str>::owned(String::from_utf8_unchecked(::std::move(v)));
}

String from_utf8_lossy_owned(Vec<u8>&& bytes) {
    borrow::Cow<Str> c = from_utf8_lossy({bytes.as_ptr(), bytes.len()});
    // Borrowed tells us that the bytes passed validation, or were empty, so the vector can become
    // the string as it stands.
    if (c.is_borrowed()) return String::from_utf8_unchecked(::std::move(bytes));
    String s = ::std::move(c).into_owned();
    // An rvalue reference does not empty the caller's vector by itself. Moving it into a local
    // releases the old buffer on return, and this comes after the new text has been built from it.
    Vec<u8> freed = ::std::move(bytes);
    return s;
}

String FromUtf8Error::into_utf8_lossy() && {
    Vec<u8> v = Vec<u8>::with_capacity(bytes_.len());
    // For 61 62 FF 63 this is 2: "ab" is copied as is, and chunking starts at the FF, whose first
    // chunk has an empty valid part.
    usize valid = error_.valid_up_to();
    // The prefix is known to be valid: copied without a second look.
    v.extend_from_slice(bytes_.as_ptr(), valid);
    push_lossy_chunks(v, {bytes_.as_ptr() + valid, bytes_.len() - valid});
    Vec<u8> freed = ::std::move(bytes_);
    return String::from_utf8_unchecked(::std::move(v));
}

Result<String, FromUtf16Error> from_utf16(Slice<const u16> units) {
    if (units.is_empty()) return Ok(String());
    // Each unit yields at least one byte, a surrogate pair being two units and four bytes, so this
    // never reserves too much. It is exact for ASCII, and other text may grow it.
    Vec<u8> v = Vec<u8>::with_capacity(units.len);
    if (!decode_strict(v, units.len, [&](usize i) -> u16 { return units.ptr[i]; }))
        return Err(FromUtf16Error{FromUtf16ErrorKind::LoneSurrogate});
    return Ok(String::from_utf8_unchecked(::std::move(v)));
}

Result<String, FromUtf16Error> from_utf16le(Slice<const u8> bytes) {
    return from_utf16_bytes<ByteOrder::Little>(bytes);
}
Result<String, FromUtf16Error> from_utf16be(Slice<const u8> bytes) {
    return from_utf16_bytes<ByteOrder::Big>(bytes);
}

String from_utf16_lossy(Slice<const u16> units) {
    Vec<u8> v = Vec<u8>::with_capacity((units.len + 1) / 2);
    decode_lossy(v, units.len, [&](usize i) -> u16 { return units.ptr[i]; });
    return String::from_utf8_unchecked(::std::move(v));
}

String from_utf16le_lossy(Slice<const u8> bytes) {
    return from_utf16_bytes_lossy<ByteOrder::Little>(bytes);
}
String from_utf16be_lossy(Slice<const u8> bytes) {
    return from_utf16_bytes_lossy<ByteOrder::Big>(bytes);
}

core::fmt::Result fmt_display(const FromUtf8Error& e, core::fmt::Formatter& f) {
    return core::str::error::fmt_display(e.utf8_error(), f);
}

namespace {
// Gives the rejected bytes a type of their own, so that the overload below prints them as a list
// with one entry per byte.
struct BytesDebug {
    Slice<const u8> bytes;
};
core::fmt::Result fmt_debug(const BytesDebug& b, core::fmt::Formatter& f) {
    auto list = f.debug_list();
    for (const u8& x : b.bytes) list.entry(core::fmt::DebugRef::of(x));
    return list.finish();
}
}  // namespace

core::fmt::Result fmt_debug(const FromUtf8Error& e, core::fmt::Formatter& f) {
    BytesDebug bytes{e.as_bytes()};
    return f.debug_struct_field2_finish("FromUtf8Error", "bytes", core::fmt::DebugRef::of(bytes),
                                        "error", core::fmt::DebugRef::of(e.utf8_error()));
}

core::fmt::Result fmt_display(const FromUtf16Error& e, core::fmt::Formatter& f) {
    return f.pad(e.kind == FromUtf16ErrorKind::LoneSurrogate ? LONE_SURROGATE_TEXT
                                                             : ODD_BYTES_TEXT);
}

// Goes through write_str, so width and padding options do not apply here as they do to the display
// form.
core::fmt::Result fmt_debug(const FromUtf16Error& e, core::fmt::Formatter& f) {
    return f.write_str(e.kind == FromUtf16ErrorKind::LoneSurrogate
                           ? Str("FromUtf16Error(LoneSurrogate)")
                           : Str("FromUtf16Error(OddBytes)"));
}

}  // namespace zelk::alloc::string

namespace zelk::alloc::str {

namespace {

using core::str::validations::decode_code_point;
using core::str::validations::encode_utf8_raw;
using core::str::validations::is_cont_byte;
namespace conv = core::unicode::conversions;

// LO has a one in every byte, so multiplying by it copies a small value into all eight lanes. HI
// picks out the top bit of each lane.
constexpr u64 LO = 0x0101010101010101;
constexpr u64 HI = 0x8080808080808080;

// Bit 5 of every byte of the all-ASCII word `w` that lies in [first, last].
inline u64 case_bits(u64 w, u8 first, u8 last) {
    // Lanes stay below 0x100, so nothing carries between bytes.
    u64 ge = w + (0x80 - first) * LO;
    // A lane's top bit is set in ge from first upward and in gt only above last, so the xor keeps
    // it just inside the range. For A to Z, 0x41 gives 0x80 and 0x66, which leaves 0x80, shifted
    // to 0x20; 0x5B gives 0x9A and 0x80, which cancel.
    u64 gt = w + (0x7F - last) * LO;
    return ((ge ^ gt) & HI) >> 2;
}

enum class Mode : u8 { Lower, Upper };

// The unsigned subtraction wraps, so one comparison tests both ends of the range: '@' minus 'A' is
// 255, not below 26.
template <Mode M>
inline u8 ascii_convert(u8 c) {
    if constexpr (M == Mode::Lower)
        return static_cast<u8>(static_cast<u8>(c - 'A') < 26 ? c | 0x20 : c);
    else
        return static_cast<u8>(static_cast<u8>(c - 'a') < 26 ? c & ~0x20 : c);
}

// Converts the all-ASCII prefix of `s` into `out` (which has room for
// s.len bytes), 16 bytes per step while 16 remain; returns its length.
template <Mode M>
usize ascii_prefix(Str s, u8* out) {
    const u8* b = s.bytes();
    usize i = 0;
    while (s.len - i >= 16) {
        u64 w0, w1;
        __builtin_memcpy(&w0, b + i, 8);
        __builtin_memcpy(&w1, b + i + 8, 8);
        // Stops before anything of this block is written. The byte loop below then takes the ASCII
        // in front of the offending byte: with a two-byte character at offset 5 of a long text, it
        // converts five bytes and returns 5.
        if (((w0 | w1) & HI) != 0) break;
        if constexpr (M == Mode::Lower) {
            // Upper and lower case differ only in bit 5, so lowering sets it and raising clears
            // it, in letter lanes alone. Lanes are independent, so the machine's byte order does
            // not matter.
            w0 |= case_bits(w0, 'A', 'Z');
            w1 |= case_bits(w1, 'A', 'Z');
        } else {
            w0 &= ~case_bits(w0, 'a', 'z');
            w1 &= ~case_bits(w1, 'a', 'z');
        }
        __builtin_memcpy(out + i, &w0, 8);
        __builtin_memcpy(out + i + 8, &w1, 8);
        i += 16;
    }
    for (; i < s.len && b[i] < 0x80; ++i) out[i] = ascii_convert<M>(b[i]);
    return i;
}

// The output's write position and the end of its capacity, kept in
// registers; the vector's length is brought up to date when it grows and
// at the end.
struct Out {
    // While the cursor is in use the vector's own length lags behind p, so nothing else may read
    // or append to the vector.
    Vec<u8>& v;
    u8* p;
    u8* end;
    explicit Out(Vec<u8>& vec)
        : v(vec), p(vec.as_mut_ptr() + vec.len()), end(vec.as_mut_ptr() + vec.capacity()) {}
    // Room for `n` more bytes, growing only when they do not fit.
    void room(usize n) {
        if (static_cast<usize>(end - p) < n) [[unlikely]]
            grow(n);
    }
    [[gnu::noinline]] void grow(usize n) {
        // The length must be current before reserving, since growth is counted from it and only
        // that many bytes are sure to survive a move. Both pointers are fetched again because the
        // buffer may have moved.
        v.set_len(static_cast<usize>(p - v.as_mut_ptr()));
        v.reserve(n);
        p = v.as_mut_ptr() + v.len();
        end = v.as_mut_ptr() + v.capacity();
    }
    // No destructor does this: without the call, text written since the last growth would be cut
    // off.
    void finish() { v.set_len(static_cast<usize>(p - v.as_mut_ptr())); }
};

inline void push_chars(Out& out, conv::CaseChars m) {
    using core::str::validations::len_utf8;
    // A zero ends the mapping early. The total is summed first so that one capacity check covers
    // all the writes: U+0130 lowercases to 'i' plus U+0307, needing 1 + 2 bytes.
    usize need = len_utf8(static_cast<u32>(m.c[0]));
    if (m.c[1] != 0) {
        need += len_utf8(static_cast<u32>(m.c[1]));
        if (m.c[2] != 0) need += len_utf8(static_cast<u32>(m.c[2]));
    }
    out.room(need);
    out.p += encode_utf8_raw(static_cast<u32>(m.c[0]), out.p);
    if (m.c[1] != 0) {
        out.p += encode_utf8_raw(static_cast<u32>(m.c[1]), out.p);
        if (m.c[2] != 0) out.p += encode_utf8_raw(static_cast<u32>(m.c[2]), out.p);
    }
}

// Converts s[from..] character by character into `out`.
template <Mode M>
void convert_rest(Str s, usize from, Out& out) {
    const u8* b = s.bytes();
    const u16* direct = M == Mode::Lower ? conv::LOWERCASE_TWO_BYTE : conv::UPPERCASE_TWO_BYTE;
    usize i = from;
    while (i < s.len) {
        u8 x = b[i];
        if (x < 0x80) {
            // Even one byte needs the check, because earlier mappings may have lengthened the text
            // and used up the reserve.
            out.room(1);
            *out.p++ = ascii_convert<M>(x);
            ++i;
            continue;
        }
        auto d = decode_code_point(b + i);
        char32_t c = static_cast<char32_t>(d.code);
        // A two-byte form means a code from 0x80 to 0x7FF, which keeps the table index within 0 to
        // 0x77F. Capital sigma is left out because its lowercase depends on its neighbours.
        if (d.len == 2 && c != 0x3A3) {
            // Latin, Greek, Cyrillic and the like straight from the direct
            // table, unless the mapping is one-to-many.
            u16 r = direct[d.code - 0x80];
            if (r != 0) {
                // Sized by the result, not the source: U+023A takes two bytes but its lowercase
                // U+2C65 takes three.
                out.room(core::str::validations::len_utf8(r));
                out.p += encode_utf8_raw(r, out.p);
                i += 2;
                continue;
            }
        }
        if constexpr (M == Mode::Lower) {
            // The context is read from the source text at i, not from the output, so characters
            // already converted do not affect it.
            if (c == 0x3A3)
                push_chars(out, {map_uppercase_sigma(s, i), 0, 0});
            else
                push_chars(out, conv::to_lower(c));
        } else {
            push_chars(out, conv::to_upper(c));
        }
        i += d.len;
    }
}

template <Mode M>
string::String convert(Str s) {
    Vec<u8> v = Vec<u8>::with_capacity(s.len);
    // Writes straight into the unused capacity, which holds s.len bytes. The length is set only
    // afterwards, to the part actually filled; pure ASCII text is then done.
    usize n = ascii_prefix<M>(s, v.as_mut_ptr());
    v.set_len(n);
    if (n < s.len) {
        Out out(v);
        convert_rest<M>(s, n, out);
        out.finish();
    }
    return string::String::from_utf8_unchecked(::std::move(v));
}

// The first character before `end` (scanning back) or from `start` (scanning
// forward) that is not case-ignorable, and whether it is cased; false when
// there is none.
bool cased_before(Str s, usize end) {
    const u8* b = s.bytes();
    while (end > 0) {
        // Steps back over continuation bytes to the lead byte, so that whole characters are
        // decoded.
        usize i = end - 1;
        while (i > 0 && is_cont_byte(b[i])) --i;
        char32_t c = static_cast<char32_t>(decode_code_point(b + i).code);
        if (!core::unicode::is_case_ignorable(c)) return core::unicode::is_cased(c);
        end = i;
    }
    return false;
}
bool cased_after(Str s, usize start) {
    const u8* b = s.bytes();
    while (start < s.len) {
        auto d = decode_code_point(b + start);
        char32_t c = static_cast<char32_t>(d.code);
        if (!core::unicode::is_case_ignorable(c)) return core::unicode::is_cased(c);
        start += d.len;
    }
    return false;
}

}  // namespace

char32_t map_uppercase_sigma(Str s, usize i) {
    // The sigma at i is two bytes long, hence i + 2. In "ΟΔΟΣ" the last one is at 6: a cased
    // letter precedes it and nothing follows, so it is final. A lone "Σ" has nothing before it and
    // is not.
    bool final = cased_before(s, i) && !cased_after(s, i + 2);
    return final ? U'\u03C2' : U'\u03C3';
}

string::String to_lowercase(Str s) { return convert<Mode::Lower>(s); }
string::String to_uppercase(Str s) { return convert<Mode::Upper>(s); }

string::String word_to_titlecase(Str s) {
    Vec<u8> v = Vec<u8>::with_capacity(s.len);
    const u8* b = s.bytes();
    usize i = 0;
    while (i < s.len) {
        auto d = decode_code_point(b + i);
        char32_t c = static_cast<char32_t>(d.code);
        if (core::unicode::is_cased(c)) {
            // Created only now, so that it starts behind the prefix appended below. The rest is
            // lowercased in one go and the loop ends: "'hELLO" becomes "'Hello".
            Out out(v);
            push_chars(out, conv::to_title(c));
            convert_rest<Mode::Lower>(s, i + d.len, out);
            out.finish();
            break;
        }
        v.extend_from_slice(b + i, d.len);
        i += d.len;
    }
    return string::String::from_utf8_unchecked(::std::move(v));
}

}  // namespace zelk::alloc::str
