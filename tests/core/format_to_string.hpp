// Formats through the library's engine into a C++ string, for comparing
// Display and Debug forms in tests.
#pragma once

#include <string>

#include "core/src/fmt/mod.hpp"

namespace zelk_test {

struct StringSink {
    std::string s;
    zelk::core::fmt::Result write_str(zelk::Str t) {
        s.append(t.ptr, t.len);
        return zelk::core::fmt::OK;
    }
};

inline std::string format(zelk::core::fmt::Arguments a) {
    StringSink sink;
    EXPECT_TRUE(zelk::core::fmt::write(sink, a).is_ok());
    return sink.s;
}

}  // namespace zelk_test
