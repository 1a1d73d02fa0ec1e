// Conformance operations of the number conversions: `int.parse`,
// `float.parse` and `float.fmt`.
#pragma once

#include "driver.hpp"

namespace zelk::conform::num {

// type, radix in decimal, text bytes -> the value in decimal.
void int_parse(Args args, Response& out);
// type, text bytes -> the value's bits in hexadecimal.
void float_parse(Args args, Response& out);
// type, bits in hexadecimal, placeholder -> the formatted bytes.
void float_fmt(Args args, Response& out);

}  // namespace zelk::conform::num
