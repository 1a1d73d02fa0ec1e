// A formatting output into a fixed buffer: what a program's buffered writer
// does before it flushes.
#pragma once

#include <cstring>

#include "core/src/fmt/mod.hpp"

namespace zelk_bench {

template <size_t CAP>
struct Sink {
    char data[CAP];
    size_t len = 0;
    zelk::core::fmt::Result write_str(zelk::Str s) {
        std::memcpy(data + len, s.ptr, s.len);
        len += s.len;
        return zelk::core::fmt::OK;
    }
};

}  // namespace zelk_bench
