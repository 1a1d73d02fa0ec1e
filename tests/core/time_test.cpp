// Duration: construction, arithmetic in its three styles with their panics,
// exact float conversions against Python's rationals, and the Debug form.
#include "core/src/time.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "format_to_string.hpp"
#include "support/program.hpp"

namespace {

namespace zt = zelk::core::time;
using zelk::u32;
using zelk::u64;
using zt::Duration;

// Pins down Duration by comparing results with hand-worked values, and conversions from float
// seconds with a table read from disk. Most expected values are built by D, so the carry rule of
// new_, tested first, underlies the later comparisons. The arithmetic tests take the checked,
// saturating and operator forms in turn, and the death tests match the panic text of the failing
// ones. The formatting tests go through F, which renders a value to a string.
constexpr u64 U64_MAX = ~u64{0};

// Nanoseconds of one billion or more are accepted and carried into the seconds; the call panics if
// that carry overflows them.
Duration D(u64 s, u32 ns) { return Duration::new_(s, ns); }

TEST(Duration, NewCarriesNanosecondsIntoSeconds) {
    // The row order is secs, nanos, want_nanos, want_secs, so the expected nanoseconds come before
    // the expected seconds. The largest u32, 4'294'967'295, is four whole seconds and 294'967'295
    // ns; the last row starts at U64_MAX - 4 so that this carry lands exactly on the maximum.
    const struct {
        u64 secs;
        u32 nanos, want_nanos;
        u64 want_secs;
    } cases[] = {{0, 0, 0, 0},
                 {1, 999'999'999, 999'999'999, 1},
                 {1, 1'000'000'000, 0, 2},
                 {0, 4'294'967'295, 294'967'295, 4},
                 {U64_MAX - 4, 4'294'967'295, 294'967'295, U64_MAX}};
    for (const auto& c : cases) {
        Duration d = D(c.secs, c.nanos);
        EXPECT_EQ(d.as_secs(), c.want_secs);
        EXPECT_EQ(d.subsec_nanos(), c.want_nanos);
    }
    EXPECT_EQ(Duration::from_millis(1'234'567), D(1234, 567'000'000));
    EXPECT_EQ(Duration::from_micros(3'000'001), D(3, 1000));
    EXPECT_EQ(Duration::from_nanos(U64_MAX), D(18'446'744'073, 709'551'615));
    EXPECT_EQ(Duration::from_mins(2), D(120, 0));
    EXPECT_EQ(Duration::from_hours(2), D(7200, 0));
    EXPECT_EQ(D(5, 123'456'789).as_nanos(), static_cast<zelk::u128>(5'123'456'789));
    // The coarser units truncate: 123'456'789 ns is 123 whole milliseconds or 123'456 whole
    // microseconds. as_millis includes the seconds, while subsec_micros leaves them out.
    EXPECT_EQ(D(5, 123'456'789).as_millis(), 5123u);
    EXPECT_EQ(D(5, 123'456'789).subsec_micros(), 123'456u);
    EXPECT_EQ(zt::MAX, D(U64_MAX, 999'999'999));
}

TEST(Duration, CheckedAndSaturating) {
    const Duration one_ns = zt::NANOSECOND;
    EXPECT_EQ(*D(1, 999'999'999).checked_add(one_ns), D(2, 0));
    // Addition can overflow in two ways: here the nanoseconds reach a full second that the seconds
    // cannot take, and in the next check the seconds overflow on their own.
    EXPECT_TRUE(zt::MAX.checked_add(one_ns).is_none());
    EXPECT_TRUE(D(U64_MAX, 0).checked_add(D(1, 0)).is_none());
    EXPECT_EQ(zt::MAX.saturating_add(D(5, 0)), zt::MAX);
    EXPECT_EQ(*D(2, 0).checked_sub(one_ns), D(1, 999'999'999));
    EXPECT_TRUE(D(0, 5).checked_sub(D(0, 6)).is_none());
    // The seconds are equal, so only the borrow for the nanoseconds takes the result below zero.
    EXPECT_TRUE(D(1, 0).checked_sub(D(1, 1)).is_none());
    EXPECT_EQ(D(1, 0).saturating_sub(D(3, 0)), zt::ZERO);
    EXPECT_EQ(*D(1, 500'000'000).checked_mul(3), D(4, 500'000'000));
    // U64_MAX / 2 + 1 is 2^63, the smallest number of seconds that overflows when doubled.
    EXPECT_TRUE(D(U64_MAX / 2 + 1, 0).checked_mul(2).is_none());
    EXPECT_TRUE(D(U64_MAX, 500'000'000).checked_mul(2).is_none());
    // The seconds alone fit (3 * (MAX / 3) is MAX); the nanoseconds' carry does not.
    EXPECT_TRUE(D(U64_MAX / 3, 500'000'000).checked_mul(3).is_none());
    // U64_MAX is divisible by 3 and 3 * 333'333'333 is 999'999'999, so nothing carries and the
    // product is exactly the maximum.
    EXPECT_EQ(*D(U64_MAX / 3, 333'333'333).checked_mul(3), D(U64_MAX, 999'999'999));
    EXPECT_EQ(D(U64_MAX, 0).saturating_mul(2), zt::MAX);
    // 10 / 4 leaves 2 seconds over, and 2'000'000'000 / 4 gives the 500'000'000 ns. The next check
    // truncates: 1'000'000'001 / 3 is 333'333'333 with 2 left over.
    EXPECT_EQ(*D(10, 0).checked_div(4), D(2, 500'000'000));
    EXPECT_EQ(*D(1, 1).checked_div(3), D(0, 333'333'333));
    // The remainder of the seconds carries into the nanoseconds exactly.
    EXPECT_EQ(*D(U64_MAX, 999'999'999).checked_div(7), D(2'635'249'153'387'078'802, 285'714'285));
    EXPECT_TRUE(D(1, 0).checked_div(0).is_none());
    // The result is the same in either order, and needs a borrow: 3 s less 1.000000005 s is
    // 1.999999995 s.
    EXPECT_EQ(D(3, 0).abs_diff(D(1, 5)), D(1, 999'999'995));
    EXPECT_EQ(D(1, 5).abs_diff(D(3, 0)), D(1, 999'999'995));
    EXPECT_LT(D(1, 999'999'999), D(2, 0));
    EXPECT_GT(D(2, 1), D(2, 0));
}

TEST(Duration, OperatorsComputeLikeCheckedForms) {
    Duration d = D(1, 600'000'000);
    d += D(0, 500'000'000);
    EXPECT_EQ(d, D(2, 100'000'000));
    // 100'000'000 is one less than the 100'000'001 being taken away, so a second is borrowed and
    // 999'999'999 ns remain.
    d -= D(1, 100'000'001);
    EXPECT_EQ(d, D(0, 999'999'999));
    EXPECT_EQ(D(2, 2) * 3u, D(6, 6));
    EXPECT_EQ(3u * D(2, 2), D(6, 6));
    EXPECT_EQ(D(7, 0) / 2u, D(3, 500'000'000));
}

// Each panic names its message; the named forms blame the caller's line.
TEST(DurationDeathTest, PanicMessages) {
    EXPECT_DEATH(D(U64_MAX, 1'000'000'000), "overflow in Duration::new");
    // The location is in this file because D, which calls new_, is defined here.
    EXPECT_DEATH(D(U64_MAX, 1'000'000'000), "time_test\\.cpp:");
    EXPECT_DEATH(D(1, 0).sub(D(2, 0)),
                 "time_test\\.cpp:[0-9]+:[0-9]+:\noverflow when subtracting durations");
    EXPECT_DEATH((void)(D(1, 0) - D(1, 1)), "overflow when subtracting durations");
    EXPECT_DEATH((void)(zt::MAX + zt::NANOSECOND), "overflow when adding durations");
    EXPECT_DEATH(zt::MAX.add(zt::NANOSECOND),
                 "time_test\\.cpp:[0-9]+:[0-9]+:\noverflow when adding durations");
    EXPECT_DEATH((void)(zt::MAX * 2u), "overflow when multiplying duration by scalar");
    EXPECT_DEATH((void)(D(1, 0) / 0u), "divide by zero error when dividing duration by scalar");
    // The limit is hit while converting hours to seconds, a factor of 3600, so the message is the
    // one for multiplication.
    EXPECT_DEATH(Duration::from_hours(U64_MAX), "overflow when multiplying duration by scalar");
    EXPECT_DEATH(Duration::from_secs_f64(-1.0),
                 "cannot convert float seconds to Duration: value is negative");
    EXPECT_DEATH(Duration::from_secs_f32(__builtin_nanf("")),
                 "cannot convert float seconds to Duration: value is either too big or NaN");
    // The product would be -2 seconds, so the message is that of a negative float.
    EXPECT_DEATH(D(1, 0).mul_f64(-2.0), "value is negative");
}

// Renders a result in the form of the table's third column, such as "ok 1 500000000", so the test
// can compare plain strings. Changing these words means changing the data file too. NaN and too
// large values share one kind and so one text.
std::string describe(const zelk::Result<Duration, zt::TryFromFloatSecsError>& r) {
    if (r.is_ok())
        return "ok " + std::to_string(r.value().as_secs()) + " " +
               std::to_string(r.value().subsec_nanos());
    return r.error().kind == zt::TryFromFloatSecsErrorKind::Negative ? "err negative"
                                                                     : "err overflow";
}

TEST(Duration, FloatSecondsAgreeWithExactRationals) {
    std::ifstream in(zelk_test::source_dir() + "/tests/core/data/duration_float_cases.tsv");
    std::string line;
    size_t checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string type, bits, want;
        std::getline(fields, type, '\t');
        std::getline(fields, bits, '\t');
        // Reads to the end of the line, as the expected text contains spaces.
        std::getline(fields, want);
        // The table gives each float as the hexadecimal digits of its bits, so no decimal parsing
        // can round the input before the conversion under test sees it.
        u64 b = std::stoull(bits, nullptr, 16);
        std::string got;
        if (type == "f64") {
            double x;
            memcpy(&x, &b, 8);
            got = describe(Duration::try_from_secs_f64(x));
        } else {
            // Narrowed first, so that the four bytes copied are the low half of the value whatever
            // the byte order.
            uint32_t b32 = static_cast<uint32_t>(b);
            float x;
            memcpy(&x, &b32, 4);
            got = describe(Duration::try_from_secs_f32(x));
        }
        EXPECT_EQ(got, want) << type << " " << bits;
        ++checked;
    }
    // If the file cannot be opened the loop runs zero times and nothing is compared; this count
    // turns that into a failure.
    EXPECT_GT(checked, 400u);
}

// A nanosecond count that ends in exactly one half rounds to even.
TEST(Duration, FloatSecondsTiesRoundToEven) {
    // Sums of a few powers of two are exact in float as well as in double, so the cast below keeps
    // the tie and both widths must round alike.
    const struct {
        double secs;
        Duration want;
    } cases[] = {
        {std::ldexp(1.0, -10), D(0, 976'562)},        // 976562.5 ns: even floor stays
        {3 * std::ldexp(1.0, -10), D(0, 2'929'688)},  // 2929687.5 ns: odd floor goes up
        {1 + std::ldexp(1.0, -10), D(1, 976'562)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Duration::from_secs_f64(c.secs), c.want) << c.secs;
        EXPECT_EQ(Duration::from_secs_f32(static_cast<float>(c.secs)), c.want) << c.secs;
    }
}

TEST(Duration, FloatErrorTexts) {
    EXPECT_EQ(zt::TryFromFloatSecsError{zt::TryFromFloatSecsErrorKind::Negative}.description(),
              zelk::Str("cannot convert float seconds to Duration: value is negative"));
    EXPECT_EQ(
        zt::TryFromFloatSecsError{zt::TryFromFloatSecsErrorKind::OverflowOrNan}.description(),
        zelk::Str("cannot convert float seconds to Duration: value is either too big or NaN"));
    EXPECT_DOUBLE_EQ(D(2, 500'000'000).as_secs_f64(), 2.5);
    EXPECT_FLOAT_EQ(D(2, 500'000'000).as_secs_f32(), 2.5f);
    EXPECT_EQ(D(2, 0).mul_f64(1.25), D(2, 500'000'000));
    EXPECT_EQ(D(5, 0).div_f64(4.0), D(1, 250'000'000));
    EXPECT_DOUBLE_EQ(D(3, 0).div_duration_f64(D(2, 0)), 1.5);
}

template <zelk::core::fmt::rt::FixedString S, class... A>
std::string F(const A&... args) {
    return zelk_test::format(zelk::core::fmt::format_args<S>(args...));
}

// The unit is the largest with a nonzero whole part, chosen before rounding: 999'999'999 ns at two
// digits prints 1000.00ms, not 1.00s. Ties go to the even digit, so 1.015 and 1.025 both give
// 1.02. At zero digits the largest duration rounds up to 18446744073709551616, one more than a u64
// holds.
TEST(Duration, DebugForm) {
    // Width counts characters, not bytes: the micro sign takes two bytes but one column, so
    // 1\xC2\xB5s padded to 5 gets two fill characters. Padding goes on the right unless an
    // alignment is given. The row with the two-byte fill splits its literal because a hex escape
    // would otherwise swallow the following digit 1.
    const struct {
        std::string got;
        const char* want;
    } cases[] = {
        {F<"{:?}">(D(1, 500'000'000)), "1.5s"},
        {F<"{:?}">(D(0, 1'000'000)), "1ms"},
        {F<"{:?}">(D(0, 1'500)), "1.5\xC2\xB5s"},
        {F<"{:?}">(zt::ZERO), "0ns"},
        {F<"{:?}">(D(0, 999)), "999ns"},
        {F<"{:?}">(D(0, 123'456'789)), "123.456789ms"},
        {F<"{:.2?}">(D(1, 5'000'000)), "1.00s"},
        {F<"{:.2?}">(D(1, 15'000'000)), "1.02s"},
        {F<"{:.2?}">(D(1, 15'000'001)), "1.02s"},
        {F<"{:.2?}">(D(1, 25'000'000)), "1.02s"},
        {F<"{:.0?}">(D(2, 500'000'000)), "2s"},
        {F<"{:.0?}">(D(3, 500'000'000)), "4s"},
        {F<"{:.3?}">(D(2, 0)), "2.000s"},
        {F<"{:+?}">(D(0, 7)), "+7ns"},
        {F<"{:?}">(D(1, 1)), "1.000000001s"},
        {F<"{:.12?}">(D(1, 1)), "1.000000001000s"},
        {F<"{:.3?}">(D(1, 999'999'999)), "2.000s"},
        {F<"{:.2?}">(D(0, 999'999'999)), "1000.00ms"},
        {F<"{:.0?}">(D(0, 9'999)), "10\xC2\xB5s"},
        {F<"{:.0?}">(D(0, 1'500)), "2\xC2\xB5s"},
        {F<"{:.0?}">(D(0, 2'500)), "2\xC2\xB5s"},
        {F<"{:.0?}">(D(U64_MAX, 999'999'999)), "18446744073709551616s"},
        {F<"{:>25.0?}">(D(U64_MAX, 999'999'999)), "    18446744073709551616s"},
        {F<"{:+.0?}">(D(U64_MAX, 999'999'999)), "+18446744073709551616s"},
        {F<"{:?}">(D(U64_MAX, 999'999'999)), "18446744073709551615.999999999s"},
        {F<"{:10?}">(D(0, 1'000'000)), "1ms       "},
        {F<"{:>10?}">(D(0, 1'000'000)), "       1ms"},
        {F<"{:^10?}">(D(0, 1'000'000)), "   1ms    "},
        {F<"{:*<5?}">(D(0, 1'000)), "1\xC2\xB5s**"},
        {F<"{:\u00E9>5?}">(D(0, 1'000)),
         "\xC3\xA9\xC3\xA9"
         "1\xC2\xB5s"},
        {F<"{:>+9.3?}">(D(1, 500'000'000)), "  +1.500s"},
        {F<"{:3?}">(D(0, 1'000'000)), "1ms"},
        {F<"{:2?}">(D(0, 1'000'000)), "1ms"},
        {F<"{:>1$?}">(D(0, 1'000'000), size_t{6}), "   1ms"},
        {F<"{:.1$?}">(D(1, 250'000'000), size_t{1}), "1.2s"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Duration, ErrorForms) {
    zt::TryFromFloatSecsError neg{zt::TryFromFloatSecsErrorKind::Negative};
    zt::TryFromFloatSecsError big{zt::TryFromFloatSecsErrorKind::OverflowOrNan};
    EXPECT_EQ(F<"{}">(neg), "cannot convert float seconds to Duration: value is negative");
    // The message has 72 characters, so width 75 puts three spaces before it; the brackets make
    // them visible.
    EXPECT_EQ(F<"[{:>75}]">(big),
              "[   cannot convert float seconds to Duration: value is either too big or NaN]");
    EXPECT_EQ(F<"{:?}">(neg), "TryFromFloatSecsError { kind: Negative }");
}

}  // namespace
