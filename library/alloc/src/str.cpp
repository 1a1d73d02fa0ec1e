#include "alloc/src/str.hpp"

#include <bit>

#include "core/src/char/decode.hpp"
#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/str/lossy.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::alloc::string {

namespace {

using core::char_::decode::ByteOrder;
using core::char_::decode::decode_utf16_with;
using core::char_::decode::unit_from_bytes;
using core::str::lossy::REPLACEMENT_CHARACTER;

// A view of bytes as 16-bit units that the compiler may not assume apart
// from the bytes.
using AliasU16 [[gnu::may_alias]] = u16;

void push_code(Vec<u8>& v, u32 code) {
    u8 buf[4];
    v.extend_from_slice(buf, core::str::validations::encode_utf8_raw(code, buf));
}
void push_replacement(Vec<u8>& v) { v.extend_from_slice(REPLACEMENT_CHARACTER.bytes(), 3); }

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
    return decode_utf16_with(
        n, unit, [&](u32 code) { push_code(v, code); }, [](u16) { return false; });
}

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
    if (b.len % 2 != 0) return Err(FromUtf16Error{FromUtf16ErrorKind::OddBytes});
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
    if (O == ByteOrder::Little && ::std::endian::native == ::std::endian::little &&
        reinterpret_cast<::std::uintptr_t>(b.ptr) % 2 == 0 && b.len % 2 == 0)
        return from_utf16_lossy({reinterpret_cast<const AliasU16*>(b.ptr), b.len / 2});
    usize n = b.len / 2;
    Vec<u8> v = Vec<u8>::with_capacity((n + 1) / 2);
    decode_lossy(v, n, [&](usize i) { return unit_from_bytes<O>(b.ptr, i); });
    if (b.len % 2 != 0) push_replacement(v);
    return String::from_utf8_unchecked(::std::move(v));
}

}  // namespace

Result<String, FromUtf8Error> from_utf8(Vec<u8>&& bytes) {
    auto r = core::str::validations::run_utf8_validation(bytes.as_ptr(), bytes.len());
    if (r.is_err()) return Err(FromUtf8Error(::std::move(bytes), r.error()));
    return Ok(String::from_utf8_unchecked(::std::move(bytes)));
}

borrow::Cow<Str> from_utf8_lossy(Slice<const u8> bytes) {
    core::str::Utf8Chunks chunks(bytes);
    auto first = chunks.next();
    if (first.is_none()) return borrow::Cow<Str>::borrowed(Str(""));
    if (first->invalid.is_empty()) return borrow::Cow<Str>::borrowed(first->valid);
    Vec<u8> v = Vec<u8>::with_capacity(bytes.len);
    v.extend_from_slice(first->valid.bytes(), first->valid.len);
    push_replacement(v);
    push_lossy_chunks(v, chunks.source());
    return borrow::Cow<Str>::owned(String::from_utf8_unchecked(::std::move(v)));
}

String from_utf8_lossy_owned(Vec<u8>&& bytes) {
    borrow::Cow<Str> c = from_utf8_lossy({bytes.as_ptr(), bytes.len()});
    if (c.is_borrowed()) return String::from_utf8_unchecked(::std::move(bytes));
    String s = ::std::move(c).into_owned();
    Vec<u8> freed = ::std::move(bytes);
    return s;
}

String FromUtf8Error::into_utf8_lossy() && {
    Vec<u8> v = Vec<u8>::with_capacity(bytes_.len());
    usize valid = error_.valid_up_to();
    // The prefix is known to be valid: copied without a second look.
    v.extend_from_slice(bytes_.as_ptr(), valid);
    push_lossy_chunks(v, {bytes_.as_ptr() + valid, bytes_.len() - valid});
    Vec<u8> freed = ::std::move(bytes_);
    return String::from_utf8_unchecked(::std::move(v));
}

Result<String, FromUtf16Error> from_utf16(Slice<const u16> units) {
    if (units.is_empty()) return Ok(String());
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

core::fmt::Result fmt_debug(const FromUtf16Error& e, core::fmt::Formatter& f) {
    return f.write_str(e.kind == FromUtf16ErrorKind::LoneSurrogate
                           ? Str("FromUtf16Error(LoneSurrogate)")
                           : Str("FromUtf16Error(OddBytes)"));
}

}  // namespace zelk::alloc::string
