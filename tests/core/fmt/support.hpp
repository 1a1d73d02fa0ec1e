// Outputs for formatting tests: collect into a std::string, optionally
// failing once a byte budget is spent, and counting the calls made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"

namespace fmt_test {

namespace zf = zelk::core::fmt;

struct StringOut {
    std::string s;
    size_t budget = SIZE_MAX;  // bytes accepted before the output fails
    int str_calls = 0, char_calls = 0;

    zf::Result write_str(zelk::Str t) {
        ++str_calls;
        if (t.len > budget) return zf::ERR;
        budget -= t.len;
        s.append(t.ptr, t.len);
        return zf::OK;
    }
    zf::Result write_char(char32_t c) {
        ++char_calls;
        char buf[4];
        size_t n = zf::encode_utf8(c, buf);
        if (n > budget) return zf::ERR;
        budget -= n;
        s.append(buf, n);
        return zf::OK;
    }
};

// Formats through `core::fmt::write` and returns the text.
inline std::string fmt(zf::Arguments a) {
    StringOut out;
    EXPECT_TRUE(zf::write(out, a).is_ok());
    return out.s;
}

}  // namespace fmt_test
