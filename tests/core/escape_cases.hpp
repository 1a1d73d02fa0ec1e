// Reading the known answers that tools/unicode/gen_escape_cases.py wrote from
// the Unicode 17.0 data and the plain rules of literals.
#pragma once

#include "support/known_answers.hpp"

namespace escape_cases {

using known_answers::load;
using known_answers::unhex;

}  // namespace escape_cases
