// Errors of the UTF-8 validator.
#pragma once

#include "core/src/fmt/rt.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::str::error {

// Where validation stopped: the longest valid prefix, and the length (1 to 3)
// of the invalid sequence after it, absent when the input ended inside a
// sequence that was valid so far.
class Utf8Error {
public:
    constexpr Utf8Error(usize valid_up_to, u8 error_len)
        : valid_up_to_(valid_up_to), error_len_(error_len) {}
    static constexpr Utf8Error incomplete(usize valid_up_to) { return Utf8Error(valid_up_to, 0); }

    constexpr usize valid_up_to() const { return valid_up_to_; }
    Option<u8> error_len() const {
        if (error_len_ == 0) return None;
        return Some(error_len_);
    }
    // 0 when absent; the raw form avoids an `Option` on hot paths.
    constexpr u8 error_len_raw() const { return error_len_; }

    friend constexpr bool operator==(const Utf8Error&, const Utf8Error&) = default;

private:
    usize valid_up_to_;
    u8 error_len_;
};

// `bool::from_str` accepts exactly "true" and "false".
struct ParseBoolError {
    friend constexpr bool operator==(ParseBoolError, ParseBoolError) { return true; }
};
inline constexpr Str PARSE_BOOL_ERROR_TEXT = "provided string was not `true` or `false`";

// "invalid utf-8 sequence of {} bytes from index {}" or "incomplete utf-8
// byte sequence from index {}".
ZELK_EXPORT fmt::Result fmt_display(const Utf8Error& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(const Utf8Error& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_display(const ParseBoolError& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(const ParseBoolError& e, fmt::Formatter& f);

}  // namespace zelk::core::str::error

namespace zelk::core::str {
using error::ParseBoolError;
using error::Utf8Error;
}  // namespace zelk::core::str
