// Reading the known-answer tables that tools/gen_utf_cases.py took from
// Python's codecs.
#pragma once

#include <string>
#include <vector>

#include "support/known_answers.hpp"

namespace utf_cases {

using known_answers::hex;
using known_answers::unhex;

// The rows of `name` in tests/core/str/data.
inline std::vector<std::vector<std::string>> load(const std::string& name) {
    return known_answers::load("tests/core/str/data/" + name);
}

}  // namespace utf_cases
