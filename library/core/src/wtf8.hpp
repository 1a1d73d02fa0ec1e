// WTF-8: UTF-8 extended so that an unpaired surrogate is stored as its 3-byte
// generalised encoding (0xED, then 0xA0-0xBF, then a continuation byte).
// Paired surrogates never appear: they are always the 4-byte character.
#pragma once

#include "core/src/fmt/rt.hpp"
#include "core/src/option.hpp"
#include "core/src/panic/location.hpp"
#include "core/src/prelude.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::core::wtf8 {

// Where a surrogate starts, and its value.
struct SurrogateAt {
    usize pos;
    u16 surrogate;
};

// Borrowed WTF-8 text.
class Wtf8 {
public:
    constexpr Wtf8() = default;
    constexpr explicit Wtf8(Slice<const u8> bytes) : bytes_(bytes) {}
    // Valid UTF-8 is valid WTF-8.
    static Wtf8 from_str(Str s) { return Wtf8({s.bytes(), s.len}); }

    constexpr Slice<const u8> as_bytes() const { return bytes_; }
    constexpr usize len() const { return bytes_.len; }
    constexpr bool is_empty() const { return bytes_.len == 0; }

    // The first surrogate at or after `pos`.
    ZELK_EXPORT Option<SurrogateAt> next_surrogate(usize pos) const;
    // The text as UTF-8 when it holds no surrogate.
    Option<Str> as_str() const {
        if (next_surrogate(0).is_some()) return None;
        return Some(Str(bytes_.ptr, bytes_.len));
    }
    constexpr bool is_code_point_boundary(usize index) const {
        if (index == 0) return true;
        if (index >= bytes_.len) return index == bytes_.len;
        return str::validations::is_utf8_char_boundary(bytes_.ptr[index]);
    }
    // `[begin, end)`, both on code-point boundaries; panics at the caller's
    // site otherwise.
    ZELK_EXPORT Wtf8 slice(usize begin, usize end,
                           SourceLocation loc = SourceLocation::current()) const;

    // Calls `write(Str)` with the maximal surrogate-free runs and U+FFFD for
    // each surrogate, in order; stops early when it returns false.
    template <class F>
    bool for_each_lossy_piece(F&& write) const {
        usize pos = 0;
        for (;;) {
            auto s = next_surrogate(pos);
            usize end = s.is_some() ? s->pos : bytes_.len;
            if (end > pos && !write(Str(bytes_.ptr + pos, end - pos))) return false;
            if (s.is_none()) return true;
            if (!write(Str("\xEF\xBF\xBD"))) return false;
            pos = s->pos + 3;
        }
    }

private:
    Slice<const u8> bytes_;
};

// The slicing diagnostics: the bounds and order texts of string slicing, and
// "byte index {} is not a code point boundary".
[[noreturn]] ZELK_EXPORT ZELK_COLD void slice_error_fail(Wtf8 s, usize begin, usize end,
                                                         const panic::Location& loc);

// Surrogate-free text through `Formatter::pad` (width and precision apply);
// otherwise runs and U+FFFD unpadded.
ZELK_EXPORT fmt::Result fmt_display(const Wtf8& s, fmt::Formatter& f);
// A double-quoted literal escaped as string Debug; each surrogate as \u{d800}.
ZELK_EXPORT fmt::Result fmt_debug(const Wtf8& s, fmt::Formatter& f);

}  // namespace zelk::core::wtf8
