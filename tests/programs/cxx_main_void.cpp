// `ZELK_MAIN` with a body that returns nothing: exit code 0, and what it
// printed is flushed at exit although it does not end in a newline.
#include "zelk/zelk.hpp"

namespace {
void body() {
    zelk::std::println<"{:?}">(zelk::Vec<int>{1, 2, 3});
    zelk::std::print<"{}">(zelk::std::format<"{}+{}">(1, 2));
}
}  // namespace

ZELK_MAIN(body)
