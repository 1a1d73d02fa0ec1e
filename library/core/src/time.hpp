// `Duration`: a span of time as whole seconds and nanoseconds below one second.
#pragma once

#include "core/src/fmt/rt.hpp"
#include "core/src/option.hpp"
#include "core/src/panic/location.hpp"
#include "core/src/prelude.hpp"
#include "core/src/result.hpp"

namespace zelk::core::time {

// The nanosecond constants are 32-bit, so products that may pass 2^32 widen the other operand
// first. The sum of two subsecond parts stays below 2 * 10^9 and fits in a u32.
inline constexpr u32 NANOS_PER_SEC = 1'000'000'000;
inline constexpr u32 NANOS_PER_MILLI = 1'000'000;
inline constexpr u32 NANOS_PER_MICRO = 1'000;
inline constexpr u64 MILLIS_PER_SEC = 1'000;
inline constexpr u64 MICROS_PER_SEC = 1'000'000;

// Why floating-point seconds did not convert.
enum class TryFromFloatSecsErrorKind : u8 { Negative = 0, OverflowOrNan = 1 };
struct TryFromFloatSecsError {
    TryFromFloatSecsErrorKind kind;
    ZELK_EXPORT Str description() const;
    friend constexpr bool operator==(TryFromFloatSecsError, TryFromFloatSecsError) = default;
};

// Declared early because the free conversion function below names it in its return type.
class Duration;

// Out of line so that the arithmetic stays small; each takes the site to blame.
[[noreturn]] ZELK_EXPORT ZELK_COLD void duration_new_overflow(const panic::Location& loc);
[[noreturn]] ZELK_EXPORT ZELK_COLD void duration_add_overflow(const panic::Location& loc);
[[noreturn]] ZELK_EXPORT ZELK_COLD void duration_sub_overflow(const panic::Location& loc);
[[noreturn]] ZELK_EXPORT ZELK_COLD void duration_mul_overflow(const panic::Location& loc);
[[noreturn]] ZELK_EXPORT ZELK_COLD void duration_div_by_zero(const panic::Location& loc);
[[noreturn]] ZELK_EXPORT ZELK_COLD void duration_float_failed(TryFromFloatSecsError e,
                                                              const panic::Location& loc);
// The operators cannot take the caller's site: they blame their own.
[[noreturn]] ZELK_EXPORT ZELK_COLD void duration_add_overflow_here();
[[noreturn]] ZELK_EXPORT ZELK_COLD void duration_sub_overflow_here();
[[noreturn]] ZELK_EXPORT ZELK_COLD void duration_mul_overflow_here();
[[noreturn]] ZELK_EXPORT ZELK_COLD void duration_div_by_zero_here();

// Exact conversions from binary floating point: the value times 10^9 rounded to
// the nearest nanosecond, ties to even.
ZELK_EXPORT Result<Duration, TryFromFloatSecsError> try_from_secs_f64(double secs);

// The subsecond part stays below NANOS_PER_SEC, which gives each span a single representation and
// lets comparison go field by field. The checked_ methods hold the integer arithmetic; the
// saturating, panicking and operator forms call them and differ only in what they do with None.
// Floating-point scaling goes through seconds as a double or float and back through the exact
// conversion.
class Duration {
public:
    constexpr Duration() = default;

    // Nanoseconds of a second or more carry into the seconds; panics with
    // "overflow in Duration::new" if the seconds overflow.
    static constexpr Duration new_(u64 secs, u32 nanos,
                                   SourceLocation loc = SourceLocation::current()) {
        if (nanos < NANOS_PER_SEC) return Duration(secs, nanos);
        // new_(1, 2'500'000'000) has an extra of 2 and gives 3 s and 500,000,000 ns. The extra is
        // at most 4, as nanos is a u32.
        u64 extra = nanos / NANOS_PER_SEC;
        u64 s;
        if (__builtin_add_overflow(secs, extra, &s)) duration_new_overflow(panic::Location(loc));
        return Duration(s, nanos % NANOS_PER_SEC);
    }
    static constexpr Duration from_secs(u64 secs) { return Duration(secs, 0); }
    // 1500 ms gives 1 s and 500 * 10^6 ns. The remainder is at most 999, so its product stays
    // below one second and needs no carry.
    static constexpr Duration from_millis(u64 ms) {
        return Duration(ms / MILLIS_PER_SEC,
                        static_cast<u32>(ms % MILLIS_PER_SEC) * NANOS_PER_MILLI);
    }
    static constexpr Duration from_micros(u64 us) {
        return Duration(us / MICROS_PER_SEC,
                        static_cast<u32>(us % MICROS_PER_SEC) * NANOS_PER_MICRO);
    }
    static constexpr Duration from_nanos(u64 ns) {
        return Duration(ns / NANOS_PER_SEC, static_cast<u32>(ns % NANOS_PER_SEC));
    }
    // Panics when the seconds overflow.
    static constexpr Duration from_mins(u64 mins, SourceLocation loc = SourceLocation::current()) {
        u64 s;
        if (__builtin_mul_overflow(mins, u64{60}, &s)) duration_mul_overflow(panic::Location(loc));
        return Duration(s, 0);
    }
    static constexpr Duration from_hours(u64 hours,
                                         SourceLocation loc = SourceLocation::current()) {
        u64 s;
        if (__builtin_mul_overflow(hours, u64{3600}, &s))
            duration_mul_overflow(panic::Location(loc));
        return Duration(s, 0);
    }

    // Panics with the conversion error's text.
    static Duration from_secs_f64(double secs, SourceLocation loc = SourceLocation::current()) {
        // Resolves to the static member below, which forwards to the free function.
        auto r = try_from_secs_f64(secs);
        if (r.is_err()) duration_float_failed(r.error(), panic::Location(loc));
        return r.value();
    }
    static Duration from_secs_f32(float secs, SourceLocation loc = SourceLocation::current()) {
        auto r = try_from_secs_f32(secs);
        if (r.is_err()) duration_float_failed(r.error(), panic::Location(loc));
        return r.value();
    }
    static Result<Duration, TryFromFloatSecsError> try_from_secs_f64(double secs) {
        // The qualifier is needed: without it the name would find this member again and recurse
        // forever.
        return time::try_from_secs_f64(secs);
    }
    // Every float is exactly a double, so one exact conversion serves both.
    static Result<Duration, TryFromFloatSecsError> try_from_secs_f32(float secs) {
        return time::try_from_secs_f64(static_cast<double>(secs));
    }

    constexpr bool is_zero() const { return secs_ == 0 && nanos_ == 0; }
    constexpr u64 as_secs() const { return secs_; }
    // The subsec_ getters leave out the whole seconds and truncate. For 1.0015 s this gives 1,
    // subsec_micros gives 1500 and subsec_nanos gives 1,500,000.
    constexpr u32 subsec_millis() const { return nanos_ / NANOS_PER_MILLI; }
    constexpr u32 subsec_micros() const { return nanos_ / NANOS_PER_MICRO; }
    constexpr u32 subsec_nanos() const { return nanos_; }
    // The totals are 128-bit because the largest seconds value times 1000 no longer fits in a u64.
    // Anything below the requested unit is dropped.
    constexpr u128 as_millis() const {
        return u128{secs_} * MILLIS_PER_SEC + nanos_ / NANOS_PER_MILLI;
    }
    constexpr u128 as_micros() const {
        return u128{secs_} * MICROS_PER_SEC + nanos_ / NANOS_PER_MICRO;
    }
    constexpr u128 as_nanos() const { return u128{secs_} * NANOS_PER_SEC + nanos_; }
    // Not exact for every span: a double holds 53 significant bits, so large second counts lose
    // their low digits, and as_secs_f32 loses them much sooner.
    constexpr double as_secs_f64() const {
        return static_cast<double>(secs_) + static_cast<double>(nanos_) / NANOS_PER_SEC;
    }
    constexpr float as_secs_f32() const {
        return static_cast<float>(secs_) + static_cast<float>(nanos_) / NANOS_PER_SEC;
    }
    constexpr double as_millis_f64() const {
        return static_cast<double>(secs_) * MILLIS_PER_SEC +
               static_cast<double>(nanos_) / NANOS_PER_MILLI;
    }

    // For 1.7 s + 0.6 s the nanoseconds add up to 1,300,000,000, which leaves 300,000,000 and
    // carries one second, giving 2.3 s.
    constexpr Option<Duration> checked_add(Duration rhs) const {
        u64 s;
        if (__builtin_add_overflow(secs_, rhs.secs_, &s)) return None;
        u32 n = nanos_ + rhs.nanos_;
        if (n >= NANOS_PER_SEC) {
            n -= NANOS_PER_SEC;
            // The seconds may fit before the carry and overflow with it, so this addition needs
            // its own check.
            if (__builtin_add_overflow(s, u64{1}, &s)) return None;
        }
        return Some(Duration(s, n));
    }
    // None means the result would be negative. For 2.3 s - 1.7 s the seconds give 1, the
    // nanoseconds borrow it, and 300,000,000 + 10^9 - 700,000,000 leaves 0.6 s.
    constexpr Option<Duration> checked_sub(Duration rhs) const {
        u64 s;
        if (__builtin_sub_overflow(secs_, rhs.secs_, &s)) return None;
        u32 n;
        if (nanos_ >= rhs.nanos_) {
            n = nanos_ - rhs.nanos_;
        } else {
            // Catches equal seconds with a larger subsecond part on the right, such as 1.2 s - 1.7
            // s, where there is no second to borrow.
            if (__builtin_sub_overflow(s, u64{1}, &s)) return None;
            // Adding before subtracting keeps the unsigned value from wrapping below zero; the sum
            // stays under 2 * 10^9.
            n = nanos_ + NANOS_PER_SEC - rhs.nanos_;
        }
        return Some(Duration(s, n));
    }
    constexpr Option<Duration> checked_mul(u32 rhs) const {
        // Below 10^9 * 2^32, so it fits in 64 bits. For 1.5 s * 3 it is 4.5 * 10^9 minus the 3 s
        // of whole seconds, that is 1.5 * 10^9: one extra second and 500,000,000 ns.
        u64 total_nanos = u64{nanos_} * rhs;
        u64 extra = total_nanos / NANOS_PER_SEC;
        u64 s;
        if (__builtin_mul_overflow(secs_, u64{rhs}, &s)) return None;
        if (__builtin_add_overflow(s, extra, &s)) return None;
        return Some(Duration(s, static_cast<u32>(total_nanos % NANOS_PER_SEC)));
    }
    // Rounds down to a whole nanosecond. For 3.5 s / 2, s is 1, one second is carried over, and
    // (10^9 + 500,000,000) / 2 gives 750,000,000 ns.
    constexpr Option<Duration> checked_div(u32 rhs) const {
        if (rhs == 0) return None;
        u64 s = secs_ / rhs;
        // The remainder of the seconds is below `rhs`, so this stays below 2^62.
        u64 carry = secs_ - s * rhs;
        // As the carry is at most rhs - 1 and nanos_ is below 10^9, the quotient is below 10^9 and
        // needs no further carry.
        u32 n = static_cast<u32>((carry * NANOS_PER_SEC + nanos_) / rhs);
        return Some(Duration(s, n));
    }

    constexpr Duration saturating_add(Duration rhs) const {
        auto r = checked_add(rhs);
        return r.is_some() ? *r : MAX_VALUE();
    }
    // Clamps at zero, where the other two saturating forms clamp at the largest value.
    constexpr Duration saturating_sub(Duration rhs) const {
        auto r = checked_sub(rhs);
        return r.is_some() ? *r : Duration();
    }
    constexpr Duration saturating_mul(u32 rhs) const {
        auto r = checked_mul(rhs);
        return r.is_some() ? *r : MAX_VALUE();
    }
    constexpr Duration abs_diff(Duration other) const {
        // The larger operand is always on the left, so the subtraction cannot overflow.
        return *this > other ? sub(other) : other.sub(*this);
    }

    // The panicking forms, blaming the caller's site.
    constexpr Duration add(Duration rhs, SourceLocation loc = SourceLocation::current()) const {
        // The default argument is evaluated at the call, which is how the caller's site gets here.
        // The reporter does not return, so the dereference below it is reached only with a value;
        // sub and mul work the same way.
        auto r = checked_add(rhs);
        if (r.is_none()) duration_add_overflow(panic::Location(loc));
        return *r;
    }
    constexpr Duration sub(Duration rhs, SourceLocation loc = SourceLocation::current()) const {
        auto r = checked_sub(rhs);
        if (r.is_none()) duration_sub_overflow(panic::Location(loc));
        return *r;
    }
    constexpr Duration mul(u32 rhs, SourceLocation loc = SourceLocation::current()) const {
        auto r = checked_mul(rhs);
        if (r.is_none()) duration_mul_overflow(panic::Location(loc));
        return *r;
    }
    constexpr Duration div(u32 rhs, SourceLocation loc = SourceLocation::current()) const {
        // checked_div returns None only for a zero divisor, so after this test its result can be
        // dereferenced directly.
        if (rhs == 0) duration_div_by_zero(panic::Location(loc));
        return *checked_div(rhs);
    }

    // Scaling by floating point goes through the exact conversion and panics
    // like `from_secs_f64` when the result is not a duration.
    Duration mul_f64(double rhs, SourceLocation loc = SourceLocation::current()) const {
        // The factor and the seconds are multiplied as doubles, so the product may already be
        // rounded before the exact conversion sees it. A negative, infinite, NaN or too large
        // product panics.
        return from_secs_f64(rhs * as_secs_f64(), loc);
    }
    Duration mul_f32(float rhs, SourceLocation loc = SourceLocation::current()) const {
        return from_secs_f32(rhs * as_secs_f32(), loc);
    }
    // Division by zero is not tested here: it yields infinity, or NaN for a zero span, and the
    // conversion panics with the OverflowOrNan text.
    Duration div_f64(double rhs, SourceLocation loc = SourceLocation::current()) const {
        return from_secs_f64(as_secs_f64() / rhs, loc);
    }
    Duration div_f32(float rhs, SourceLocation loc = SourceLocation::current()) const {
        return from_secs_f32(as_secs_f32() / rhs, loc);
    }
    // A plain ratio without a unit, so 3 s over 2 s is 1.5. A zero rhs does not panic at run time:
    // it gives infinity, or NaN when both spans are zero.
    constexpr double div_duration_f64(Duration rhs) const {
        return static_cast<double>(as_nanos()) / static_cast<double>(rhs.as_nanos());
    }
    constexpr float div_duration_f32(Duration rhs) const {
        return static_cast<float>(as_nanos()) / static_cast<float>(rhs.as_nanos());
    }

    friend constexpr bool operator==(const Duration&, const Duration&) = default;
    friend constexpr auto operator<=>(const Duration&, const Duration&) = default;

    // The operators go to the checked methods directly and not through add or sub, whose default
    // argument would record a line in this header.
    friend constexpr Duration operator+(Duration a, Duration b) {
        auto r = a.checked_add(b);
        if (r.is_none()) duration_add_overflow_here();
        return *r;
    }
    friend constexpr Duration operator-(Duration a, Duration b) {
        auto r = a.checked_sub(b);
        if (r.is_none()) duration_sub_overflow_here();
        return *r;
    }
    friend constexpr Duration operator*(Duration a, u32 k) {
        auto r = a.checked_mul(k);
        if (r.is_none()) duration_mul_overflow_here();
        return *r;
    }
    friend constexpr Duration operator*(u32 k, Duration a) { return a * k; }
    friend constexpr Duration operator/(Duration a, u32 k) {
        if (k == 0) duration_div_by_zero_here();
        return *a.checked_div(k);
    }
    // The compound forms reuse the binary operators and so panic in the same cases, before
    // anything is assigned.
    constexpr Duration& operator+=(Duration b) { return *this = *this + b; }
    constexpr Duration& operator-=(Duration b) { return *this = *this - b; }
    constexpr Duration& operator*=(u32 k) { return *this = *this * k; }
    constexpr Duration& operator/=(u32 k) { return *this = *this / k; }

    // Named here and defined below: a class cannot hold constants of itself.
    static constexpr Duration MAX_VALUE() { return Duration(~u64{0}, NANOS_PER_SEC - 1); }

private:
    // Stores its arguments unchecked, so callers must already have brought nanos below
    // NANOS_PER_SEC. It is private to keep that duty inside the class; outside code goes through
    // new_ or the from_ functions.
    constexpr Duration(u64 secs, u32 nanos) : secs_(secs), nanos_(nanos) {}

    // Ordering compares seconds first, so they come first.
    u64 secs_ = 0;
    u32 nanos_ = 0;
};

inline constexpr Duration ZERO = Duration::from_secs(0);
// 2^64 - 1 seconds and 999,999,999 nanoseconds; adding a single nanosecond to it overflows.
inline constexpr Duration MAX = Duration::MAX_VALUE();
inline constexpr Duration SECOND = Duration::from_secs(1);
inline constexpr Duration MILLISECOND = Duration::from_millis(1);
inline constexpr Duration MICROSECOND = Duration::from_micros(1);
inline constexpr Duration NANOSECOND = Duration::from_nanos(1);

// Used both as the panic message of from_secs_f64 and from_secs_f32 and as the Display text of the
// error.
inline constexpr Str TRY_FROM_FLOAT_SECS_NEGATIVE_TEXT =
    "cannot convert float seconds to Duration: value is negative";
inline constexpr Str TRY_FROM_FLOAT_SECS_OVERFLOW_TEXT =
    "cannot convert float seconds to Duration: value is either too big or NaN";

// The pieces of the Debug form before padding: integer part, its unit, and
// the fraction digits to show.
struct DebugParts {
    // Counted in `unit`, not necessarily in seconds: 1.5 ms has 1 here.
    u64 integer;
    bool integer_overflow;  // the integer part is 2^64 (a carry out of u64::MAX)
    u8 digit_count;         // digits written into `digits` (at most 9)
    char digits[9];
    // May contain a non-ASCII character, so its byte length can exceed its width in characters.
    Str unit;
};
// `precision` < 0 means none.
ZELK_EXPORT DebugParts debug_parts(Duration d, isize precision);

// Only Right and Center are tested for when padding, so Unknown behaves like Left.
enum class DebugAlign : u8 { Left, Right, Center, Unknown };
// The formatter options that the Debug form reads.
struct DebugOptions {
    bool sign_plus = false;
    isize precision = -1;  // none when negative
    usize width = 0;       // a width of 0 never pads
    char32_t fill = U' ';
    DebugAlign align = DebugAlign::Unknown;  // left, the default for Debug
};

// The Debug form written in pieces to `write(Str) -> bool` (false stops with
// an error, and so does this function).
template <class Write>
bool write_debug(Duration d, const DebugOptions& o, Write&& write) {
    // The digits are settled first because the padding in front depends on the total width, which
    // must be known before the first write.
    DebugParts p = debug_parts(d, o.precision);
    // Twenty characters hold the largest u64 and also 2^64. Digits are filled in from the back,
    // and num_start marks the first one used.
    char num[20];
    usize num_start = sizeof num;
    if (p.integer_overflow) {
        static constexpr char OVER[] = "18446744073709551616";
        for (usize i = 0; i < 20; ++i) num[i] = OVER[i];
        num_start = 0;
    } else {
        u64 v = p.integer;
        // The body runs at least once, so a zero integer part still prints "0".
        do {
            num[--num_start] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
    }
    Str prefix = o.sign_plus ? Str("+") : Str("");
    // An explicit precision fixes the digit count even above nine. For 1.5 s at precision 12, nine
    // digits come from the buffer and three zeros are written after them; without a precision just
    // the significant digits appear.
    usize digits = o.precision >= 0 ? static_cast<usize>(o.precision) : p.digit_count;
    usize shown_from_buf = digits < 9 ? digits : 9;
    usize unit_chars = 0;
    // Counts the bytes that are not UTF-8 continuation bytes. The microsecond unit is three bytes
    // but two characters, and width is measured in characters.
    for (usize i = 0; i < p.unit.len; ++i) unit_chars += static_cast<i8>(p.unit.ptr[i]) >= -64;
    usize natural =
        prefix.len + (sizeof num - num_start) + (digits > 0 ? 1 + digits : 0) + unit_chars;

    usize pad = o.width > natural ? o.width - natural : 0;
    // With Center an odd remainder goes to the right: a pad of 5 puts 2 before and 3 after.
    usize before = o.align == DebugAlign::Right ? pad : o.align == DebugAlign::Center ? pad / 2 : 0;
    usize after = pad - before;
    char fill[4];
    usize fill_len = 0;
    {
        // Encodes the fill character as UTF-8 once, to be written once per padded column. U+00E9
        // takes the two-byte branch and becomes C3 A9.
        u32 c = o.fill;
        if (c < 0x80) {
            fill[0] = static_cast<char>(c), fill_len = 1;
        } else if (c < 0x800) {
            fill[0] = static_cast<char>(0xC0 | c >> 6),
            fill[1] = static_cast<char>(0x80 | (c & 0x3F));
            fill_len = 2;
        } else if (c < 0x10000) {
            fill[0] = static_cast<char>(0xE0 | c >> 12);
            fill[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            fill[2] = static_cast<char>(0x80 | (c & 0x3F));
            fill_len = 3;
        } else {
            fill[0] = static_cast<char>(0xF0 | c >> 18);
            fill[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
            fill[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            fill[3] = static_cast<char>(0x80 | (c & 0x3F));
            fill_len = 4;
        }
    }
    for (usize i = 0; i < before; ++i)
        if (!write(Str(fill, fill_len))) return false;
    if (!prefix.is_empty() && !write(prefix)) return false;
    if (!write(Str(num + num_start, sizeof num - num_start))) return false;
    if (digits > 0) {
        if (!write(Str("."))) return false;
        // May read past digit_count, up to nine characters; debug_parts leaves '0' in the
        // positions it did not fill.
        if (!write(Str(p.digits, shown_from_buf))) return false;
        for (usize i = shown_from_buf; i < digits; ++i)
            if (!write(Str("0"))) return false;
    }
    if (!write(p.unit)) return false;
    for (usize i = 0; i < after; ++i)
        if (!write(Str(fill, fill_len))) return false;
    return true;
}

// Debug: "1.5s", "1ms", "1.5µs", "0ns", with precision, sign-plus and width.
ZELK_EXPORT fmt::Result fmt_debug(const Duration& d, fmt::Formatter& f);
// The texts above through `Formatter::pad`.
ZELK_EXPORT fmt::Result fmt_display(const TryFromFloatSecsError& e, fmt::Formatter& f);
// Prints the struct name with its `kind` field, unlike the Display form, which gives the sentence.
ZELK_EXPORT fmt::Result fmt_debug(const TryFromFloatSecsError& e, fmt::Formatter& f);

}  // namespace zelk::core::time
