#include "std/src/panic.hpp"

namespace zelk::std::panic {

Option<BacktraceStyle> get_backtrace_style() { return Some(BacktraceStyle::Off); }

}  // namespace zelk::std::panic
