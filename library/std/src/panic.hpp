// Panic-related settings that the OS layer exposes to programs.
#pragma once

#include "core/src/option.hpp"

namespace zelk::std::panic {

enum class BacktraceStyle : u8 { Short, Full, Off };

// How a panic or an allocation failure prints a backtrace: from
// ZELK_BACKTRACE ("full", "0" for off, anything else short; unset or not
// UTF-8 is off), decided once and cached.
ZELK_EXPORT Option<BacktraceStyle> get_backtrace_style();
// Overrides the environment.
ZELK_EXPORT void set_backtrace_style(BacktraceStyle style);

}  // namespace zelk::std::panic
