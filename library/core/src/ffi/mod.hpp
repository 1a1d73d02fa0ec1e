// `c_void`: the pointee of C's `void*` as the language sees it. It has no
// values of its own; only pointers to it are used.
#pragma once

#include "core/src/fmt/rt.hpp"

namespace zelk::core::ffi {

enum class c_void : u8 {};

// "c_void"; a pointer to it shows its address through the pointer forms.
ZELK_EXPORT fmt::Result fmt_debug(const c_void& v, fmt::Formatter& f);

}  // namespace zelk::core::ffi
