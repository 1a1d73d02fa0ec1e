// Panic-related settings that the OS layer exposes to programs.
#pragma once

#include "core/src/option.hpp"

namespace zelk::std::panic {

enum class BacktraceStyle : u8 { Short, Full, Off };

// How a panic or an allocation failure prints a backtrace. Backtraces are not
// captured yet, so every caller sees "off" and prints the hint line.
ZELK_EXPORT Option<BacktraceStyle> get_backtrace_style();

}  // namespace zelk::std::panic
