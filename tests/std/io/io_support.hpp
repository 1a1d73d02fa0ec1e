// Shared helpers of the I/O tests: formatting through the library into a
// C++ string, and byte views.
#pragma once

#include <string>

#include "alloc/src/fmt.hpp"
#include "core/src/fmt/mod.hpp"

namespace io_test {

inline std::string to_std(const zelk::alloc::string::String& s) {
    return std::string(reinterpret_cast<const char*>(s.as_ptr()), s.len());
}
inline std::string format(zelk::core::fmt::Arguments a) {
    return to_std(zelk::alloc::fmt::format_inner(a));
}
inline zelk::Slice<const zelk::u8> bytes(const std::string& s) {
    return {reinterpret_cast<const zelk::u8*>(s.data()), s.size()};
}
inline zelk::Slice<zelk::u8> mut_bytes(std::string& s) {
    return {reinterpret_cast<zelk::u8*>(s.data()), s.size()};
}

}  // namespace io_test
