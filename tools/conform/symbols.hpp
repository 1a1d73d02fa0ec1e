// Operations on symbols: demangling names of compiled code, and resolving
// addresses of object files to functions, files and lines.
#pragma once

#include "driver.hpp"

namespace zelk::conform::symbols {

// demangle <name bytes>: ok <full form> <alternate form>, or ok none when
// the name is not mangled in either scheme.
void demangle(Args args, Response& out);
// symbolize <path bytes> <address in hex, at bias 0>: ok, then per frame
// (innermost first) the function name (alternate form, empty when unknown),
// the file path (empty when unknown), the line and the column in decimal
// (0 when unknown); ok alone when nothing is known.
void symbolize(Args args, Response& out);

}  // namespace zelk::conform::symbols
