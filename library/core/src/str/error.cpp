/*
 * Writes the Display and Debug texts of the two string errors, telling an invalid UTF-8 sequence
 * from an input that ended too early.
 */
#include "core/src/str/error.hpp"

#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"

namespace zelk::core::str::error {

fmt::Result fmt_display(const Utf8Error& e, fmt::Formatter& f) {
    // A raw length of 0 marks input that ended inside a sequence, so there is no byte count to
    // print.
    if (e.error_len_raw() != 0)
        return f.write_fmt(fmt::format_args<"invalid utf-8 sequence of {} bytes from index {}">(
            e.error_len_raw(), e.valid_up_to()));
    return f.write_fmt(
        fmt::format_args<"incomplete utf-8 byte sequence from index {}">(e.valid_up_to()));
}

fmt::Result fmt_debug(const Utf8Error& e, fmt::Formatter& f) {
    usize valid_up_to = e.valid_up_to();
    // Taken as an Option so that a stored 0 shows as absent, not as a length.
    Option<u8> error_len = e.error_len();
    return f.debug_struct_field2_finish("Utf8Error", "valid_up_to", fmt::DebugRef::of(valid_up_to),
                                        "error_len", fmt::DebugRef::of(error_len));
}

fmt::Result fmt_display(const ParseBoolError&, fmt::Formatter& f) {
    return f.pad(PARSE_BOOL_ERROR_TEXT);
}
fmt::Result fmt_debug(const ParseBoolError&, fmt::Formatter& f) {
    return f.write_str("ParseBoolError");
}

}  // namespace zelk::core::str::error
