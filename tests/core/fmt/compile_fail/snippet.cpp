// Compiled once per case with -DCASE_<name>; every case but `valid` must be
// refused by the compiler with the diagnostic its test names.
#include "core/src/fmt/mod.hpp"

namespace zf = zelk::core::fmt;

struct NoFormat {};
struct Flag {
    operator bool() const { return true; }
};
enum Plain { PLAIN_A };

int main() {
    int x = 1;
    (void)x;
#if defined(CASE_valid)
    zf::Arguments a = zf::format_args<"{} {:>1$}">(x, 3);
    (void)a;
    // What does format: literals and character arrays as text, char32_t as a
    // character, pointers through {:p} and {:?}.
    const char chars[4] = "ab";
    (void)zf::format_args<"{} {:?} {} {:?} {} {:p} {:?}">("lit", "lit", chars, chars, U'c', &x, &x);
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
#elif defined(CASE_char_pointer)
    const char* text = "abc";
    (void)zf::format_args<"{}">(text);
#elif defined(CASE_char_pointer_debug)
    char* text = nullptr;
    (void)zf::format_args<"{:?}">(text);
#elif defined(CASE_cxx_char)
    (void)zf::format_args<"{}">('a');
#elif defined(CASE_pointer_display)
    (void)zf::format_args<"{}">(&x);
#elif defined(CASE_pointer_hex)
    (void)zf::format_args<"{:x}">(&x);
#elif defined(CASE_unscoped_enum)
    (void)zf::format_args<"{}">(PLAIN_A);
#elif defined(CASE_bool_class)
    (void)zf::format_args<"{:?}">(Flag{});
#endif
    return 0;
}
