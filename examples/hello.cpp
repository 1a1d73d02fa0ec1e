// The program of the README's "Using the library from C++".
#include "zelk/zelk.hpp"

using zelk::std::println;

int body() {
    zelk::Vec<zelk::u64> squares;
    for (zelk::u64 i = 1; i <= 5; ++i) squares.push(i * i);
    println<"squares: {:?}">(squares);
    println<"{:>8.3} | {:<6} | {:#x}">(3.14159, zelk::Str("left"), 255);

    auto n = zelk::core::num::int_from_str<zelk::i32>("12a");
    if (n.is_err()) zelk::std::eprintln<"not a number: {}">(n.error());

    ZELK_ASSERT_EQ(squares.len(), zelk::usize{5}, "one square per number");
    zelk::std::print<"done">();  // no newline: still flushed at exit
    return 0;
}

ZELK_MAIN(body)
