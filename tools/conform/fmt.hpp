// Conformance operations of the formatting engine: `int.fmt` and `fmt.pad`.
#pragma once

#include "driver.hpp"

namespace zelk::conform::fmt {

// type, value in decimal, placeholder -> the formatted bytes.
void int_fmt(Args args, Response& out);
// placeholder, text bytes -> the text through Display of str.
void fmt_pad(Args args, Response& out);

}  // namespace zelk::conform::fmt
