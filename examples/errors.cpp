// Error handling the C++ way with the library's `Result`: each step returns
// either its value or an error that says what went wrong, and the caller
// returns early on the first error, as `?` does in the language. The program
// reads "name = number" settings from its arguments and reports the first
// bad one.
#include "zelk/zelk.hpp"

namespace {

using zelk::Err;
using zelk::Ok;
using zelk::Str;
using zelk::String;
using zelk::std::format;
using zelk::std::println;

// What can go wrong with one setting.
template <class T>
using Result = zelk::core::result::Result<T, String>;

struct Setting {
    Str name;
    zelk::i64 value;
};

Str trim(Str s) {
    while (s.len > 0 && s.ptr[0] == ' ') s = Str(s.ptr + 1, s.len - 1);
    while (s.len > 0 && s.ptr[s.len - 1] == ' ') s = Str(s.ptr, s.len - 1);
    return s;
}

Result<Setting> parse_setting(Str text) {
    zelk::usize eq = 0;
    while (eq < text.len && text.ptr[eq] != '=') ++eq;
    if (eq == text.len) return Err(format<"{:?}: expected name = number">(text));
    Str name = trim(Str(text.ptr, eq));
    if (name.is_empty()) return Err(format<"{:?}: the name is empty">(text));
    auto value =
        zelk::core::num::int_from_str<zelk::i64>(trim(Str(text.ptr + eq + 1, text.len - eq - 1)));
    // The parse error's own text says why the number is bad.
    if (value.is_err()) return Err(format<"{}: {}">(name, value.error()));
    return Ok(Setting{name, value.value()});
}

Result<zelk::i64> sum_settings(int argc, char** argv) {
    zelk::i64 sum = 0;
    for (int i = 1; i < argc; ++i) {
        auto s = parse_setting(Str::from_cstr(argv[i]));
        if (s.is_err()) return Err(std::move(s.error()));  // the early return
        println<"{} = {}">(s.value().name, s.value().value);
        if (__builtin_add_overflow(sum, s.value().value, &sum))
            return Err(format<"{}: the sum overflows">(s.value().name));
    }
    return Ok(sum);
}

}  // namespace

int main(int argc, char** argv) {
    return zelk::std::rt::run(argc, argv, [&] {
        auto sum = sum_settings(argc, argv);
        if (sum.is_err()) {
            zelk::std::eprintln<"error: {}">(sum.error());
            return 1;
        }
        println<"sum = {}">(sum.value());
        return 0;
    });
}
