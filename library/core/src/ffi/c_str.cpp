/*
 * Builds borrowed C strings from byte slices, then compares, decodes and prints them. Both
 * constructors look for the first NUL with `find_nul`: one requires it to be the last byte, the
 * other cuts the slice just after it. The resulting `CStr` points into the caller's bytes and
 * counts the terminator in its length.
 */
#include "core/src/ffi/c_str.hpp"

#include "core/src/bstr.hpp"
#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::core::ffi::c_str {

Result<CStr, FromBytesWithNulError> CStr::from_bytes_with_nul(Slice<const u8> bytes) {
    Option<usize> nul = find_nul(bytes);
    if (nul.is_none()) return Err(FromBytesWithNulError::not_nul_terminated());
    // An earlier NUL wins over a proper ending: the four bytes a, NUL, b, NUL give position 1, and
    // 1 + 1 != 4, so the error names position 1.
    if (*nul + 1 != bytes.len) return Err(FromBytesWithNulError::interior_nul(*nul));
    return Ok(CStr(bytes));
}

Result<CStr, FromBytesUntilNulError> CStr::from_bytes_until_nul(Slice<const u8> bytes) {
    Option<usize> nul = find_nul(bytes);
    if (nul.is_none()) return Err(FromBytesUntilNulError{});
    return Ok(CStr(Slice<const u8>{bytes.ptr, *nul + 1}));
}

Result<Str, str::error::Utf8Error> CStr::to_str() const {
    Slice<const u8> b = to_bytes();
    auto r = str::validations::run_utf8_validation(b.ptr, b.len);
    if (r.is_err()) return Err(r.error());
    return Ok(Str(b.ptr, b.len));
}

bool operator==(const CStr& a, const CStr& b) {
    Slice<const u8> x = a.to_bytes_with_nul(), y = b.to_bytes_with_nul();
    // The lengths are compared first, which keeps `memcmp` within both slices.
    return x.len == y.len && __builtin_memcmp(x.ptr, y.ptr, x.len) == 0;
}

::std::strong_ordering operator<=>(const CStr& a, const CStr& b) {
    Slice<const u8> x = a.to_bytes(), y = b.to_bytes();
    usize n = x.len < y.len ? x.len : y.len;
    // Only the common length is compared, so a shorter string is not read past its end.
    int c = n == 0 ? 0 : __builtin_memcmp(x.ptr, y.ptr, n);
    if (c != 0) return c < 0 ? ::std::strong_ordering::less : ::std::strong_ordering::greater;
    // With equal common bytes the length decides: "ab" sorts before "abc".
    return x.len <=> y.len;
}

fmt::Result fmt_debug(const CStr& s, fmt::Formatter& f) {
    return bstr::fmt_debug(bstr::ByteStr{s.to_bytes()}, f);
}

fmt::Result fmt_display(const FromBytesWithNulError& e, fmt::Formatter& f) {
    if (auto p = e.nul_position())
        return f.write_fmt(
            fmt::format_args<"data provided contains an interior nul byte at byte position {}">(
                *p));
    return f.pad("data provided is not nul terminated");
}

fmt::Result fmt_debug(const FromBytesWithNulError& e, fmt::Formatter& f) {
    if (auto p = e.nul_position())
        return f.debug_struct_field1_finish("InteriorNul", "position", fmt::DebugRef::of(*p));
    return f.write_str("NotNulTerminated");
}

fmt::Result fmt_display(const FromBytesUntilNulError&, fmt::Formatter& f) {
    return f.pad("data provided does not contain a nul");
}

fmt::Result fmt_debug(const FromBytesUntilNulError&, fmt::Formatter& f) {
    return f.write_str("FromBytesUntilNulError(())");
}

}  // namespace zelk::core::ffi::c_str
