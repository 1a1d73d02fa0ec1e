/*
 * Builds owned C strings from byte buffers, turns them back into text, and formats them and their
 * errors. The checked constructors look for the first NUL before boxing, so a buffer either
 * becomes the string's block or moves whole into the error with what was found. The unchecked
 * constructor skips that search and relies on its caller. Conversions to text validate the bytes
 * before the terminator and branch on the result.
 */
#include "alloc/src/ffi/c_str.hpp"

#include "alloc/src/raw_vec/mod.hpp"
#include "core/src/bstr.hpp"
#include "core/src/fmt/builders.hpp"
#include "core/src/slice/memchr.hpp"
#include "core/src/str/lossy.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::alloc::ffi::c_str {

core::fmt::Result fmt_display(const NulError& e, core::fmt::Formatter& f) {
    return f.write_fmt(core::fmt::format_args<"nul byte found in provided data at position: {}">(
        e.nul_position()));
}

namespace {
// Gives raw bytes a list form of their own, so that an error can nest them as one field: bytes 97
// and 0 print as [97, 0].
struct BytesList {
    Slice<const u8> bytes;
};
core::fmt::Result fmt_debug(const BytesList& b, core::fmt::Formatter& f) {
    auto list = f.debug_list();
    for (u8 byte : b.bytes) list.entry(byte);
    return list.finish();
}
}  // namespace

core::fmt::Result fmt_debug(const NulError& e, core::fmt::Formatter& f) {
    usize pos = e.nul_position();
    BytesList bytes{e.bytes().as_slice()};
    return f.debug_tuple_field2_finish("NulError", core::fmt::DebugRef::of(pos),
                                       core::fmt::DebugRef::of(bytes));
}

core::fmt::Result fmt_display(const FromVecWithNulError& e, core::fmt::Formatter& f) {
    // A position exists only for an interior NUL, so its absence selects the other message.
    if (auto p = e.nul_position())
        return f.write_fmt(
            core::fmt::format_args<"data provided contains an interior nul byte at pos {}">(*p));
    return f.pad("data provided is not nul terminated");
}

namespace {
// The kind as its variant: InteriorNul(pos) or NotNulTerminated.
struct VecErrorKind {
    const FromVecWithNulError* e;
};
core::fmt::Result fmt_debug(const VecErrorKind& k, core::fmt::Formatter& f) {
    if (auto p = k.e->nul_position())
        return f.debug_tuple_field1_finish("InteriorNul", core::fmt::DebugRef::of(*p));
    return f.write_str("NotNulTerminated");
}
}  // namespace

core::fmt::Result fmt_debug(const FromVecWithNulError& e, core::fmt::Formatter& f) {
    VecErrorKind kind{&e};
    BytesList bytes{e.as_bytes()};
    return f.debug_struct_field2_finish("FromVecWithNulError", "error_kind",
                                        core::fmt::DebugRef::of(kind), "bytes",
                                        core::fmt::DebugRef::of(bytes));
}

core::fmt::Result fmt_debug(const CString& s, core::fmt::Formatter& f) {
    return core::bstr::fmt_debug(core::bstr::ByteStr{s.as_bytes()}, f);
}

core::fmt::Result fmt_display(const IntoStringError&, core::fmt::Formatter& f) {
    return f.pad("C string contained non-utf8 bytes");
}

core::fmt::Result fmt_debug(const IntoStringError& e, core::fmt::Formatter& f) {
    auto error = e.utf8_error();
    return f.debug_struct_field2_finish("IntoStringError", "inner",
                                        core::fmt::DebugRef::of(e.as_cstring()), "error",
                                        core::fmt::DebugRef::of(error));
}

borrow::Cow<Str> to_string_lossy(CStr s) {
    Slice<const u8> b = s.to_bytes();
    if (core::str::validations::run_utf8_validation(b.ptr, b.len).is_ok())
        return borrow::Cow<Str>::borrowed(Str(b.ptr, b.len));
    // The byte length is only a starting size: a lone 0xFF becomes the three bytes of U+FFFD, so
    // the text can outgrow it.
    String out = String::with_capacity(b.len);
    core::str::lossy::for_each_lossy_piece(b, [&](Str piece) { out.push_str(piece); });
    return borrow::Cow<Str>::owned(::std::move(out));
}

// Even the empty string owns its terminator, because `as_bytes` subtracts one from the block
// length and would wrap on zero.
CString::CString() : inner_() {
    Vec<u8> v = Vec<u8>::with_capacity(1);
    v.push(0);
    inner_ = ::std::move(v).into_boxed_slice();
}

Result<CString, NulError> CString::new_(Slice<const u8> bytes) {
    usize cap;
    // At the largest usize, adding the terminator would wrap the capacity to 0.
    if (__builtin_add_overflow(bytes.len, usize{1}, &cap)) raw_vec::capacity_overflow();
    Vec<u8> v = Vec<u8>::with_capacity(cap);
    v.extend_from_slice(bytes.ptr, bytes.len);
    // Searching the copy lets the error take it over: bytes 97, 0, 98 give position 1 and all
    // three bytes, with no terminator added.
    auto nul = core::slice::memchr::memchr(0, Slice<const u8>{v.as_ptr(), v.len()});
    if (nul.is_some()) return Err(NulError(*nul, ::std::move(v)));
    v.push(0);
    return Ok(CString(::std::move(v).into_boxed_slice()));
}

Result<CString, FromVecWithNulError> CString::from_vec_with_nul(Vec<u8> v) {
    auto nul = core::slice::memchr::memchr(0, Slice<const u8>{v.as_ptr(), v.len()});
    // An empty vector also ends here; the 0 passed as position is never shown, since
    // `nul_position` returns none for this kind.
    if (nul.is_none())
        return Err(
            FromVecWithNulError(FromVecWithNulError::Kind::NotNulTerminated, 0, ::std::move(v)));
    // The first NUL must be the last byte: 97, 0 passes as 1 + 1 == 2, while 97, 0, 0 fails with
    // position 1.
    if (*nul + 1 != v.len())
        return Err(
            FromVecWithNulError(FromVecWithNulError::Kind::InteriorNul, *nul, ::std::move(v)));
    return Ok(CString(::std::move(v).into_boxed_slice()));
}

Result<String, IntoStringError> CString::into_string() && {
    Slice<const u8> b = as_bytes();
    auto valid = core::str::validations::run_utf8_validation(b.ptr, b.len);
    if (valid.is_err()) return Err(IntoStringError(::std::move(*this), valid.error()));
    // `into_bytes` drops the terminator from the length, leaving exactly the bytes validated
    // above.
    return Ok(String::from_utf8_unchecked(::std::move(*this).into_bytes()));
}

CString CString::_from_vec_unchecked(Vec<u8> v) {
    // Growing a full vector by exactly one byte first keeps the push from reserving more than the
    // terminator needs.
    if (v.len() == v.capacity()) v.reserve_exact(1);
    v.push(0);
    return CString(::std::move(v).into_boxed_slice());
}

}  // namespace zelk::alloc::ffi::c_str
