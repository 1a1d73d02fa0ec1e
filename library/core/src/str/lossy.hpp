// Splitting bytes into valid text and invalid pieces, for lossy conversion.
#pragma once

#include "core/src/fmt/rt.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::str::lossy {

// A run of valid text followed by at most one invalid sequence (0 to 3
// bytes; empty only in the last chunk).
struct Utf8Chunk {
    Str valid;
    Slice<const u8> invalid;
};

// Each invalid sequence is the longest prefix of a would-be character that was
// accepted so far, so that it stands for exactly one U+FFFD.
class Utf8Chunks {
public:
    constexpr explicit Utf8Chunks(Slice<const u8> source) : source_(source) {}

    ZELK_EXPORT Option<Utf8Chunk> next();
    constexpr Slice<const u8> source() const { return source_; }

private:
    Slice<const u8> source_;
};

inline constexpr Str REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// Hands `write` the pieces of the lossy conversion of `v` in order: valid
// runs and one U+FFFD per invalid sequence. The caller's sink decides where
// they go, so no allocation is needed here.
template <class F>
void for_each_lossy_piece(Slice<const u8> v, F&& write) {
    Utf8Chunks chunks(v);
    for (auto c = chunks.next(); c.is_some(); c = chunks.next()) {
        if (!c->valid.is_empty()) write(c->valid);
        if (!c->invalid.is_empty()) write(REPLACEMENT_CHARACTER);
    }
}

// Bytes shown as a string literal (OS strings and paths): valid text escaped
// as in string Debug, each invalid byte as \x with two uppercase digits.
struct Debug {
    Slice<const u8> bytes;
};
ZELK_EXPORT fmt::Result fmt_debug(const Debug& d, fmt::Formatter& f);

// A structure "Utf8Chunks" with the field "source": the remaining bytes as a
// string literal, valid parts escaped, each invalid byte as \xNN.
ZELK_EXPORT fmt::Result fmt_debug(const Utf8Chunks& c, fmt::Formatter& f);

}  // namespace zelk::core::str::lossy

namespace zelk::core::str {
using lossy::Utf8Chunk;
using lossy::Utf8Chunks;
}  // namespace zelk::core::str
