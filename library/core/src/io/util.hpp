// Endless and empty sources, the discarding sink.
#pragma once

#include "core/src/fmt/mod.hpp"

namespace zelk::core::io::util {

// Every read fills the whole destination with one byte.
struct Repeat {
    u8 byte;
};
// Reads nothing; every write is accepted and dropped.
struct Empty {};
struct Sink {};

// "Repeat { .. }", "Empty", "Sink".
ZELK_EXPORT fmt::Result fmt_debug(const Repeat&, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(const Empty&, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(const Sink&, fmt::Formatter& f);

}  // namespace zelk::core::io::util
