// Compiled once per case with -DCASE_<name>; every case but `valid` must be
// refused by the compiler with the diagnostic its test names.
#include "core/src/fmt/mod.hpp"

namespace zf = zelk::core::fmt;

struct NoFormat {};

int main() {
    int x = 1;
    (void)x;
#if defined(CASE_valid)
    zf::Arguments a = zf::format_args<"{} {:>1$}">(x, 3);
    (void)a;
#elif defined(CASE_unmatched_open)
    (void)zf::format_args<"value {">(x);
#elif defined(CASE_unmatched_close)
    (void)zf::format_args<"} {}">(x);
#elif defined(CASE_bad_options)
    (void)zf::format_args<"{:q}">(x);
#elif defined(CASE_too_few_arguments)
    (void)zf::format_args<"{} {}">(x);
#elif defined(CASE_unused_argument)
    (void)zf::format_args<"{}">(x, x);
#elif defined(CASE_skipped_argument)
    (void)zf::format_args<"{1}">(x, x);
#elif defined(CASE_no_display)
    (void)zf::format_args<"{}">(NoFormat{});
#elif defined(CASE_count_not_integer)
    (void)zf::format_args<"{:1$}">(x, "wide");
#endif
    return 0;
}
