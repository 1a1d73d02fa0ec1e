#include "alloc/src/ffi/c_str.hpp"

#include "alloc/src/raw_vec/mod.hpp"
#include "core/src/fmt/builders.hpp"
#include "core/src/slice/memchr.hpp"

namespace zelk::alloc::ffi::c_str {

core::fmt::Result fmt_display(const NulError& e, core::fmt::Formatter& f) {
    return f.write_fmt(core::fmt::format_args<"nul byte found in provided data at position: {}">(
        e.nul_position()));
}

namespace {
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

CString::CString() : inner_() {
    Vec<u8> v = Vec<u8>::with_capacity(1);
    v.push(0);
    inner_ = ::std::move(v).into_boxed_slice();
}

Result<CString, NulError> CString::new_(Slice<const u8> bytes) {
    usize cap;
    if (__builtin_add_overflow(bytes.len, usize{1}, &cap)) raw_vec::capacity_overflow();
    Vec<u8> v = Vec<u8>::with_capacity(cap);
    v.extend_from_slice(bytes.ptr, bytes.len);
    auto nul = core::slice::memchr::memchr(0, Slice<const u8>{v.as_ptr(), v.len()});
    if (nul.is_some()) return Err(NulError(*nul, ::std::move(v)));
    v.push(0);
    return Ok(CString(::std::move(v).into_boxed_slice()));
}

CString CString::_from_vec_unchecked(Vec<u8> v) {
    if (v.len() == v.capacity()) v.reserve_exact(1);
    v.push(0);
    return CString(::std::move(v).into_boxed_slice());
}

}  // namespace zelk::alloc::ffi::c_str
