// Shared pieces of the Unix-domain socket tests: a temporary directory that
// removes itself with its sockets, and byte helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "../../../../core/format_to_string.hpp"
#include "std/src/os/unix/net/mod.hpp"
#include "support/program.hpp"

namespace unix_net_test {

namespace zu = zelk::std::os::unix::net;
namespace zf = zelk::core::fmt;
using zelk_test::format;

struct TempDir {
    std::string path = zelk_test::temp_dir();
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string join(const std::string& name) const { return path + "/" + name; }
};

inline zelk::std::path::Path path_of(const std::string& s) {
    return zelk::std::path::Path(zelk::Str(s.data(), s.size()));
}

inline zelk::Slice<const zelk::u8> bytes(const std::string& s) {
    return {reinterpret_cast<const zelk::u8*>(s.data()), s.size()};
}

inline std::string error_text(const zelk::std::io::Error& e) {
    return format(zf::format_args<"{}">(e));
}

template <class T>
std::string debug(const T& v) {
    return format(zf::format_args<"{:?}">(v));
}

// A name no other test run uses at the same time.
inline std::string abstract_name(const char* what) {
    return std::string("zelk-test-") + what + "-" + std::to_string(getpid());
}

}  // namespace unix_net_test
