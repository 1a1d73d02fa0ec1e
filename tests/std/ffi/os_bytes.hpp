// OS strings and C++ strings back and forth, for the tests of OS strings,
// paths and the environment. Views borrow the caller's bytes.
#pragma once

#include <cstring>
#include <string>

#include "std/src/ffi/os_str.hpp"

namespace zelk_test {

inline zelk::std::ffi::os_str::OsStr os(const char* s, size_t n) {
    return zelk::std::ffi::os_str::OsStr(
        zelk::Slice<const zelk::u8>{reinterpret_cast<const zelk::u8*>(s), n});
}
inline zelk::std::ffi::os_str::OsStr os(const std::string& s) { return os(s.data(), s.size()); }
inline zelk::std::ffi::os_str::OsStr os(const char* literal) {
    return os(literal, strlen(literal));
}

inline std::string str(zelk::std::ffi::os_str::OsStr s) {
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}

}  // namespace zelk_test
