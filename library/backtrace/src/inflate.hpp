// DEFLATE with zlib framing, from zlib (loaded when first needed): the
// decompressor behind compressed debug sections.
#pragma once

#include "backtrace/src/reader.hpp"

namespace zelk::backtrace::inflate {

// Inflates all of `in` into exactly `out`; false unless the stream ends
// there, having consumed all input and filled all output.
// Also false when zlib cannot be loaded.
ZELK_EXPORT bool decompress_zlib(Bytes in, Slice<u8> out);
// Whether zlib could be loaded.
ZELK_EXPORT bool available();

}  // namespace zelk::backtrace::inflate
