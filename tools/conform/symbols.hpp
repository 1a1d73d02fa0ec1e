// Operations on symbols: demangling names of compiled code.
#pragma once

#include "driver.hpp"

namespace zelk::conform::symbols {

// demangle <name bytes>: ok <full form> <alternate form>, or ok none when
// the name is not mangled in either scheme.
void demangle(Args args, Response& out);

}  // namespace zelk::conform::symbols
