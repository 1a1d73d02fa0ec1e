/*
 * Holds the out-of-line half of Duration: the panic reporters, the exact conversion from
 * floating-point seconds, and the Debug and Display output. The conversion takes the double apart
 * into an integer and a power of two and rounds in integer arithmetic. For Debug, debug_parts
 * picks the unit and rounds the digits, the header's write_debug lays them out and pads them, and
 * fmt_debug connects that to a Formatter.
 */
#include "core/src/time.hpp"

#include <bit>

#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"

namespace zelk::core::time {

Str TryFromFloatSecsError::description() const {
    return kind == TryFromFloatSecsErrorKind::Negative ? TRY_FROM_FLOAT_SECS_NEGATIVE_TEXT
                                                       : TRY_FROM_FLOAT_SECS_OVERFLOW_TEXT;
}

void duration_new_overflow(const panic::Location& loc) {
    panicking::panic("overflow in Duration::new", loc);
}
void duration_add_overflow(const panic::Location& loc) {
    panicking::panic("overflow when adding durations", loc);
}
void duration_sub_overflow(const panic::Location& loc) {
    panicking::panic("overflow when subtracting durations", loc);
}
void duration_mul_overflow(const panic::Location& loc) {
    panicking::panic("overflow when multiplying duration by scalar", loc);
}
void duration_div_by_zero(const panic::Location& loc) {
    panicking::panic("divide by zero error when dividing duration by scalar", loc);
}
void duration_float_failed(TryFromFloatSecsError e, const panic::Location& loc) {
    panicking::panic(e.description(), loc);
}
// Called inside these bodies, current() names the line here and not the place where the operator
// was used.
void duration_add_overflow_here() { duration_add_overflow(SourceLocation::current()); }
void duration_sub_overflow_here() { duration_sub_overflow(SourceLocation::current()); }
void duration_mul_overflow_here() { duration_mul_overflow(SourceLocation::current()); }
void duration_div_by_zero_here() { duration_div_by_zero(SourceLocation::current()); }

Result<Duration, TryFromFloatSecsError> try_from_secs_f64(double secs) {
    u64 bits = ::std::bit_cast<u64>(secs);
    bool negative = bits >> 63;
    int biased = static_cast<int>(bits >> 52 & 0x7FF);
    u64 frac_bits = bits & ((u64{1} << 52) - 1);
    // Tested before the sign, so negative infinity and a NaN with its sign bit set also give
    // OverflowOrNan.
    if (biased == 0x7FF)
        return Err(TryFromFloatSecsError{TryFromFloatSecsErrorKind::OverflowOrNan});
    if (biased == 0 && frac_bits == 0) return Ok(Duration());  // +0 and -0
    if (negative) return Err(TryFromFloatSecsError{TryFromFloatSecsErrorKind::Negative});

    // value = m * 2^e exactly.
    u64 m = biased == 0 ? frac_bits : frac_bits | u64{1} << 52;
    // 1075 is the exponent bias 1023 plus the 52 fraction bits that m holds as an integer.
    // Subnormals share the exponent of biased value 1 but lack the implicit top bit.
    int e = (biased == 0 ? 1 : biased) - 1075;

    u64 whole;
    u64 nanos;
    // A shift by 64 is undefined, hence the separate tests for e of 0 and of 64 or more. For 2^64,
    // m is 2^52 and e is 12, so m >> 52 is 1 and the value is refused.
    if (e >= 0) {
        // m has 53 significant bits at most, so a shift of 11 or more overflows.
        if (e >= 64 || (e > 0 && (m >> (64 - e)) != 0))
            return Err(TryFromFloatSecsError{TryFromFloatSecsErrorKind::OverflowOrNan});
        whole = m << e;
        nanos = 0;
    } else {
        // For 0.5, m is 2^52 and k is 53: whole is 0, frac is 2^52, and scaled >> 53 gives
        // 500,000,000 with no remainder.
        unsigned k = static_cast<unsigned>(-e);
        whole = k >= 64 ? 0 : m >> k;
        u64 frac = k >= 64 ? m : m & ((u64{1} << k) - 1);
        // frac < 2^53, so frac * 10^9 < 2^83: exact in 128 bits.
        u128 scaled = u128{frac} * NANOS_PER_SEC;
        if (k >= 128) {
            nanos = 0;  // below 2^-75 s, far under half a nanosecond
        } else {
            u128 q = scaled >> k;
            u128 rem = scaled & ((u128{1} << k) - 1);
            u128 half = u128{1} << (k - 1);
            // An exact half rounds up only when q is odd, which makes ties go to even.
            if (rem > half || (rem == half && (q & 1))) ++q;
            nanos = static_cast<u64>(q);
        }
        // Rounding can reach a full second: 0.9999999999 becomes 10^9 nanoseconds, which turns
        // into 1 s and 0 ns.
        if (nanos == NANOS_PER_SEC) {
            nanos = 0;
            if (__builtin_add_overflow(whole, u64{1}, &whole))
                return Err(TryFromFloatSecsError{TryFromFloatSecsErrorKind::OverflowOrNan});
        }
    }
    return Ok(Duration::new_(whole, static_cast<u32>(nanos)));
}

DebugParts debug_parts(Duration d, isize precision) {
    u64 secs = d.as_secs();
    u32 ns = d.subsec_nanos();
    u64 integer;
    u32 fraction;
    u32 divisor;
    Str unit;
    // The largest unit with a nonzero integer part wins. The divisor is the weight of the first
    // fraction digit in that unit, so 1.5 ms has integer 1, fraction 500,000 and divisor 100,000.
    if (secs > 0) {
        integer = secs, fraction = ns, divisor = 100'000'000, unit = "s";
    } else if (ns >= NANOS_PER_MILLI) {
        integer = ns / NANOS_PER_MILLI, fraction = ns % NANOS_PER_MILLI, divisor = 100'000;
        unit = "ms";
    } else if (ns >= NANOS_PER_MICRO) {
        integer = ns / NANOS_PER_MICRO, fraction = ns % NANOS_PER_MICRO, divisor = 100;
        unit = "\xC2\xB5s";
    } else {
        integer = ns, fraction = 0, divisor = 1, unit = "ns";
    }

    // The digits start as '0' because write_debug may print more of them than the loop below fills
    // in.
    DebugParts out{integer, false, 0, {'0', '0', '0', '0', '0', '0', '0', '0', '0'}, unit};
    usize limit = precision < 0 ? 9 : static_cast<usize>(precision) < 9 ? precision : 9;
    usize pos = 0;
    while (fraction > 0 && pos < limit) {
        out.digits[pos++] = static_cast<char>('0' + fraction / divisor);
        fraction %= divisor;
        divisor /= 10;
    }
    // Round half to even on what is left over.
    if (fraction > 0) {
        // The divisor is now the weight of the first dropped digit, so five of it is half a step
        // of the last kept one. At precision 1, 1.25 s is a tie after an even 2 and stays 1.2,
        // while 1.35 s becomes 1.4.
        u64 five = u64{divisor} * 5;
        bool last_odd = pos > 0 ? ((out.digits[pos - 1] - '0') & 1) : (integer & 1);
        if (fraction > five || (fraction == five && last_odd)) {
            usize k = pos;
            bool carry = true;
            while (carry && k > 0) {
                --k;
                if (out.digits[k] == '9') {
                    out.digits[k] = '0';
                } else {
                    ++out.digits[k];
                    carry = false;
                }
            }
            // The carry ran through all kept digits, or there were none. The unit is not chosen
            // again: 999,999 ns at precision 0 gives 1000 with the microsecond unit.
            if (carry) {
                if (integer == ~u64{0})
                    out.integer_overflow = true;
                else
                    ++out.integer;
            }
        }
    }
    out.digit_count = static_cast<u8>(pos);
    return out;
}

fmt::Result fmt_debug(const Duration& d, fmt::Formatter& f) {
    DebugOptions o;
    o.sign_plus = f.sign_plus();
    o.precision = f.has_precision() ? static_cast<isize>(f.precision()) : -1;
    o.width = f.has_width() ? f.width() : 0;
    o.fill = f.fill();
    switch (f.align()) {
        case fmt::rt::Alignment::Left:
            o.align = DebugAlign::Left;
            break;
        case fmt::rt::Alignment::Right:
            o.align = DebugAlign::Right;
            break;
        case fmt::rt::Alignment::Center:
            o.align = DebugAlign::Center;
            break;
        case fmt::rt::Alignment::Unknown:
            o.align = DebugAlign::Unknown;
            break;
    }
    // Padding is left to write_debug, which counts the unit in characters; the lambda reduces each
    // write to the success flag it expects.
    bool ok = write_debug(d, o, [&](Str s) { return f.write_str(s).is_ok(); });
    return ok ? fmt::OK : fmt::ERR;
}

fmt::Result fmt_display(const TryFromFloatSecsError& e, fmt::Formatter& f) {
    return f.pad(e.description());
}

namespace {
// Gives the bare enum a Debug form of its own, so that it can be passed as a field to the struct
// helper below.
struct KindDebug {
    TryFromFloatSecsErrorKind kind;
};
fmt::Result fmt_debug(const KindDebug& k, fmt::Formatter& f) {
    return f.write_str(k.kind == TryFromFloatSecsErrorKind::Negative ? Str("Negative")
                                                                     : Str("OverflowOrNan"));
}
}  // namespace

fmt::Result fmt_debug(const TryFromFloatSecsError& e, fmt::Formatter& f) {
    KindDebug k{e.kind};
    return f.debug_struct_field1_finish("TryFromFloatSecsError", "kind", fmt::DebugRef::of(k));
}

}  // namespace zelk::core::time
