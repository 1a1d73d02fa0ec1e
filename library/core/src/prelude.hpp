// Primitive types and attributes shared by every layer. Included first by every
// header of the library; it pulls in no system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// GNU language modes predefine these, which would rename the platform
// namespaces (`std::sys::pal::unix`) in a program built that way.
#undef unix
#undef linux

// Marks what compiled programs may call; everything else stays hidden.
#define ZELK_EXPORT [[gnu::visibility("default")]]
// Paths that run once per process or on the way to an abort stay out of hot code.
#define ZELK_COLD [[gnu::cold, gnu::noinline]]

namespace zelk {

using u8 = ::std::uint8_t;
using u16 = ::std::uint16_t;
using u32 = ::std::uint32_t;
using u64 = ::std::uint64_t;
using i8 = ::std::int8_t;
using i16 = ::std::int16_t;
using i32 = ::std::int32_t;
using i64 = ::std::int64_t;
using usize = ::std::size_t;
using isize = ::std::ptrdiff_t;
__extension__ using u128 = unsigned __int128;
__extension__ using i128 = __int128;

// The standard traits leave out the 128-bit types in strict mode.
template <class T>
inline constexpr bool IS_SIGNED_INT = static_cast<T>(-1) < static_cast<T>(0);
// The unsigned integer of the same width as `T`.
template <class T>
using UnsignedOf = ::std::conditional_t<
    sizeof(T) == 1, u8,
    ::std::conditional_t<sizeof(T) == 2, u16,
                         ::std::conditional_t<sizeof(T) == 4, u32,
                                              ::std::conditional_t<sizeof(T) == 8, u64, u128>>>>;

inline constexpr isize ISIZE_MAX = static_cast<isize>(~usize{0} >> 1);

// A borrowed run of elements (a slice): pointer and length.
template <class T>
struct Slice {
    T* ptr = nullptr;
    usize len = 0;

    constexpr T* begin() const { return ptr; }
    constexpr T* end() const { return ptr + len; }
    constexpr bool is_empty() const { return len == 0; }
};

// Borrowed UTF-8 text (a string slice): pointer and length in bytes, no NUL.
// The pointer is `const char*` so that literals convert in constant expressions;
// `bytes()` gives the unsigned view.
struct Str {
    const char* ptr = nullptr;
    usize len = 0;

    constexpr Str() = default;
    constexpr Str(const char* p, usize n) : ptr(p), len(n) {}
    Str(const u8* p, usize n) : ptr(reinterpret_cast<const char*>(p)), len(n) {}
    // From a literal; the array's last element is the NUL, which is not text.
    template <usize N>
    constexpr Str(const char (&lit)[N]) : ptr(lit), len(N - 1) {}

    static constexpr Str from_cstr(const char* s) {
        usize n = 0;
        while (s[n] != 0) ++n;
        return Str(s, n);
    }
    const u8* bytes() const { return reinterpret_cast<const u8*>(ptr); }
    constexpr bool is_empty() const { return len == 0; }
};

constexpr bool operator==(Str a, Str b) {
    if (a.len != b.len) return false;
    for (usize i = 0; i < a.len; ++i)
        if (a.ptr[i] != b.ptr[i]) return false;
    return true;
}

}  // namespace zelk
