// Instant and SystemTime: the clocks they read, their arithmetic at the edges
// of the signed seconds, and their panics.
#include "std/src/time.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <climits>

#include "../core/format_to_string.hpp"

namespace {

namespace zt = zelk::std::time;
namespace pal = zelk::std::sys::pal::unix::time;
using zelk::core::time::Duration;
using zt::Instant;
using zt::SystemTime;

// All bits set gives 2^64 - 1, the largest seconds count a Duration can hold and exactly the
// distance from LLONG_MIN to LLONG_MAX.
constexpr zelk::u64 U64_MAX = ~zelk::u64{0};

// Reads the clock through the C library, so the library's own readings have an independent
// reference. The check is a non-fatal EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
pal::Timespec read_clock(clockid_t c) {
    timespec ts;
    EXPECT_EQ(clock_gettime(c, &ts), 0);
    return {static_cast<zelk::i64>(ts.tv_sec), static_cast<zelk::u32>(ts.tv_nsec)};
}

TEST(Clocks, ReadTheRightClock) {
    // Each reading falls between two direct reads of its clock; the two clocks
    // are decades apart, so a swapped clock cannot pass.
    for (int i = 0; i < 3; ++i) {
        auto m0 = read_clock(CLOCK_MONOTONIC);
        auto inst = Instant::now().as_timespec();
        auto m1 = read_clock(CLOCK_MONOTONIC);
        // Equality has to pass, since two reads close together may return the same nanosecond
        // count.
        EXPECT_LE(m0, inst);
        EXPECT_LE(inst, m1);
        auto r0 = read_clock(CLOCK_REALTIME);
        auto sys = SystemTime::now().as_timespec();
        auto r1 = read_clock(CLOCK_REALTIME);
        EXPECT_LE(r0, sys);
        EXPECT_LE(sys, r1);
    }
    auto since_epoch = SystemTime::now().duration_since(zt::UNIX_EPOCH);
    ASSERT_TRUE(since_epoch.is_ok());
    // ::time gives whole seconds and reads the clock slightly later, so the two counts can differ
    // by one when a second ticks over. The tolerance of 2 absorbs that.
    EXPECT_NEAR(static_cast<double>(since_epoch.value().as_secs()),
                static_cast<double>(::time(nullptr)), 2.0);
    EXPECT_EQ(zt::UNIX_EPOCH.as_timespec(), (pal::Timespec{0, 0}));
}

// With the later instant as the argument, duration_since, saturating_duration_since and operator-
// all clamp to zero, and only the checked form tells the caller that the order was reversed.
TEST(Instant, LaterArgumentGivesZeroOrNothing) {
    Instant a = Instant::now();
    Instant later = a.add(Duration::from_secs(5));
    EXPECT_EQ(a.duration_since(later), Duration());
    EXPECT_EQ(a.saturating_duration_since(later), Duration());
    EXPECT_TRUE(a.checked_duration_since(later).is_none());
    EXPECT_EQ(later - a, Duration::from_secs(5));
    EXPECT_EQ(a - later, Duration());
    EXPECT_EQ(*later.checked_duration_since(a), Duration::from_secs(5));
    // The real elapsed time is tiny. The one-hour bound lets a slow or paused machine pass, yet
    // still catches a wrapped difference.
    EXPECT_LT(a.elapsed(), Duration::from_secs(3600));
    Instant b = a;
    // 1 s 500 ns less 501 ns leaves 999,999,999 ns, so the nanoseconds must borrow from the
    // seconds.
    b += Duration::new_(1, 500);
    b -= Duration::new_(0, 501);
    EXPECT_EQ(b.duration_since(a), Duration::new_(0, 999'999'999));
}

TEST(SystemTime, DurationSinceLaterArgumentFailsWithExactDifference) {
    // Nanoseconds count upward from tv_sec even when it is negative, so {-1, 999'999'999} is 1 ns
    // before the epoch and lies 1 s 1 ns before {1, 0}. In the first row, 12 s 50 ns less 10 s 100
    // ns borrows a second to give 1 s 999,999,950 ns. The LLONG_MAX to LLONG_MIN rows need the
    // full unsigned range, because their difference of 2^64 - 1 seconds does not fit a signed
    // integer.
    const struct {
        pal::Timespec self, other;
        bool ok;
        Duration d;
    } cases[] = {
        {{10, 100}, {12, 50}, false, Duration::new_(1, 999'999'950)},
        {{12, 50}, {10, 100}, true, Duration::new_(1, 999'999'950)},
        {{-1, 999'999'999}, {1, 0}, false, Duration::new_(1, 1)},
        {{5, 5}, {5, 5}, true, Duration()},
        {{LLONG_MAX, 999'999'999}, {LLONG_MIN, 0}, true, Duration::new_(U64_MAX, 999'999'999)},
        {{LLONG_MIN, 0}, {LLONG_MAX, 999'999'999}, false, Duration::new_(U64_MAX, 999'999'999)},
        {{LLONG_MIN, 1}, {LLONG_MIN, 0}, true, Duration::new_(0, 1)},
    };
    for (const auto& c : cases) {
        auto r =
            SystemTime::from_timespec(c.self).duration_since(SystemTime::from_timespec(c.other));
        // This check is fatal because the next line picks value() or error() by c.ok, which must
        // agree with the result.
        ASSERT_EQ(r.is_ok(), c.ok) << c.self.tv_sec;
        // A failure carries the size of the gap as a positive duration, so swapping the operands
        // changes ok but not d.
        EXPECT_EQ(c.ok ? r.value() : r.error().duration(), c.d) << c.self.tv_sec;
        EXPECT_EQ(SystemTime::from_timespec(c.self).saturating_duration_since(
                      SystemTime::from_timespec(c.other)),
                  c.ok ? c.d : Duration());
    }
    EXPECT_EQ(zt::SYSTEM_TIME_ERROR_TEXT, zelk::Str("second time provided was later than self"));
}

TEST(SystemTime, CheckedArithmeticAtTheEdges) {
    using T = pal::Timespec;
    auto st = [](zelk::i64 s, zelk::u32 ns) { return SystemTime::from_timespec(T{s, ns}); };
    // Rows with some set to false leave want empty, and it is not compared. {7, 1} plus
    // 999,999,999 ns carries into {8, 0}. Adding 2^64 - 1 seconds to LLONG_MIN lands exactly on
    // LLONG_MAX, so a duration too large for a signed integer is not by itself an overflow;
    // starting one second later it is. Likewise 0 less 2^63 seconds reaches LLONG_MIN, and one
    // more nanosecond would borrow past it.
    const struct {
        T start;
        bool add;
        Duration d;
        bool some;
        T want;
    } cases[] = {
        {{7, 1}, true, Duration::new_(0, 999'999'999), true, {8, 0}},
        {{7, 0}, false, Duration::new_(0, 1), true, {6, 999'999'999}},
        {{LLONG_MIN, 0}, true, Duration::new_(U64_MAX, 0), true, {LLONG_MAX, 0}},
        {{LLONG_MIN + 1, 0}, true, Duration::new_(U64_MAX, 0), false, {}},
        {{0, 0}, true, Duration::new_(U64_MAX, 0), false, {}},
        {{LLONG_MAX, 999'999'999}, true, Duration::new_(0, 1), false, {}},
        {{LLONG_MAX, 0}, true, Duration::new_(0, 999'999'999), true, {LLONG_MAX, 999'999'999}},
        {{LLONG_MIN, 0}, false, Duration::new_(0, 1), false, {}},
        {{LLONG_MIN, 1}, false, Duration::new_(0, 1), true, {LLONG_MIN, 0}},
        {{0, 0}, false, Duration::new_(9'223'372'036'854'775'808ull, 0), true, {LLONG_MIN, 0}},
        {{0, 0}, false, Duration::new_(9'223'372'036'854'775'808ull, 1), false, {}},
        {{LLONG_MAX, 999'999'999},
         false,
         Duration::new_(U64_MAX, 999'999'999),
         true,
         {LLONG_MIN, 0}},
    };
    for (const auto& c : cases) {
        auto r = c.add ? st(c.start.tv_sec, c.start.tv_nsec).checked_add(c.d)
                       : st(c.start.tv_sec, c.start.tv_nsec).checked_sub(c.d);
        // Fatal, since the value is dereferenced below whenever the row expects one.
        ASSERT_EQ(r.is_some(), c.some) << c.start.tv_sec << (c.add ? " + " : " - ");
        if (c.some) {
            EXPECT_EQ(r->as_timespec(), c.want);
        }
        // Instant shares the implementation.
        auto i = c.add ? Instant::from_timespec(c.start).checked_add(c.d)
                       : Instant::from_timespec(c.start).checked_sub(c.d);
        // For Instant only the presence of a result is compared; the exact value is checked
        // through SystemTime above.
        EXPECT_EQ(i.is_some(), c.some);
    }
    SystemTime now = SystemTime::now();
    // Saturation upward must fill the nanoseconds too, as the largest time is {LLONG_MAX,
    // 999'999'999}, while the smallest has zero nanoseconds.
    EXPECT_EQ(now.saturating_add(Duration::new_(U64_MAX, 0)).as_timespec(),
              (T{LLONG_MAX, 999'999'999}));
    EXPECT_EQ(now.saturating_sub(Duration::new_(U64_MAX, 0)).as_timespec(), (T{LLONG_MIN, 0}));
    EXPECT_EQ(now.saturating_add(Duration::from_secs(1)), now.add(Duration::from_secs(1)));
}

// The format string is a template argument, so it is fixed at compile time and only the values are
// passed at run time.
template <zelk::core::fmt::rt::FixedString S, class... A>
std::string F(const A&... args) {
    return zelk_test::format(zelk::core::fmt::format_args<S>(args...));
}

TEST(Time, DebugAndDisplayForms) {
    EXPECT_EQ(F<"{:?}">(Instant::from_timespec({12, 345})), "Instant { tv_sec: 12, tv_nsec: 345 }");
    // The magnitude of LLONG_MIN, 2^63, does not fit a signed 64-bit integer, so printing it by
    // plain negation would fail here.
    EXPECT_EQ(F<"{:?}">(SystemTime::from_timespec({LLONG_MIN, 0})),
              "SystemTime { tv_sec: -9223372036854775808, tv_nsec: 0 }");
    auto err =
        SystemTime::from_timespec({1, 0}).duration_since(SystemTime::from_timespec({2, 500}));
    ASSERT_TRUE(err.is_err());
    EXPECT_EQ(F<"{}">(err.error()), "second time provided was later than self");
    // Written directly: width and fill do not apply.
    EXPECT_EQ(F<"[{:*>50}]">(err.error()), "[second time provided was later than self]");
    // The gap from {1, 0} to {2, 500} is 1 s 500 ns, printed as decimal seconds without trailing
    // zeros.
    EXPECT_EQ(F<"{:?}">(err.error()), "SystemTimeError(1.0000005s)");
}

TEST(TimeDeathTest, OverflowPanics) {
    // Large enough to overflow in both directions from any ordinary clock reading.
    const Duration huge = Duration::new_(U64_MAX, 0);
    SystemTime s = SystemTime::now();
    Instant i = Instant::now();
    // Each statement runs in a child process, so s and i keep their values here even after the
    // compound assignments. The named methods report the caller's position, hence this file's name
    // in the pattern, whereas += and -= report a position inside the library. Line and column are
    // matched as digits so that edits do not break the patterns.
    EXPECT_DEATH(s.add(huge),
                 "time_test\\.cpp:[0-9]+:[0-9]+:\noverflow when adding duration to `SystemTime`");
    EXPECT_DEATH(
        s.sub(huge),
        "time_test\\.cpp:[0-9]+:[0-9]+:\noverflow when subtracting duration from `SystemTime`");
    EXPECT_DEATH(
        s += huge,
        "library/std/src/time\\.cpp:[0-9]+:[0-9]+:\noverflow when adding duration to `SystemTime`");
    EXPECT_DEATH((void)(s - huge), "overflow when subtracting duration from `SystemTime`");
    EXPECT_DEATH(i.add(huge),
                 "time_test\\.cpp:[0-9]+:[0-9]+:\noverflow when adding duration to instant");
    EXPECT_DEATH(i -= huge,
                 "library/std/src/time\\.cpp:[0-9]+:[0-9]+:\noverflow when subtracting duration "
                 "from instant");
    EXPECT_DEATH((void)(i + huge), "overflow when adding duration to instant");
}

TEST(TimeDeathTest, FailingClockReadPanics) {
    // No clock has the number 12345, so the read fails and the unwrapped error panics. The
    // parentheses are escaped because the expected text is a regular expression.
    EXPECT_DEATH(pal::Timespec::now(12345), "called `Result::unwrap\\(\\)` on an `Err` value");
}

}  // namespace
