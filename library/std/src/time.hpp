// The public clocks: `Instant` (monotonic) and `SystemTime` (wall clock).
#pragma once

#include "core/src/option.hpp"
#include "core/src/panic/location.hpp"
#include "core/src/result.hpp"
#include "core/src/time.hpp"
#include "std/src/sys/pal/unix/time.hpp"

namespace zelk::std::time {

using core::time::Duration;
namespace sys_time = sys::pal::unix::time;

// These never return, which lets `add` and `sub` read their option right after the check. They are
// not constexpr, so an overflow during constant evaluation is a compile error instead of a panic.
[[noreturn]] ZELK_EXPORT ZELK_COLD void instant_add_overflow(const core::panic::Location& loc);
[[noreturn]] ZELK_EXPORT ZELK_COLD void instant_sub_overflow(const core::panic::Location& loc);
[[noreturn]] ZELK_EXPORT ZELK_COLD void system_time_add_overflow(const core::panic::Location& loc);
[[noreturn]] ZELK_EXPORT ZELK_COLD void system_time_sub_overflow(const core::panic::Location& loc);

// A reading of the monotonic clock, for measuring intervals.
class Instant {
public:
    static Instant now() { return Instant(sys_time::Instant::now()); }

    // Zero when `earlier` is in fact later.
    constexpr Duration duration_since(Instant earlier) const {
        return saturating_duration_since(earlier);
    }
    // None when `earlier` is the later one; `ok()` drops the distance that the error carries.
    constexpr Option<Duration> checked_duration_since(Instant earlier) const {
        return inner_.t.sub_timespec(earlier.inner_.t).ok();
    }
    constexpr Duration saturating_duration_since(Instant earlier) const {
        auto r = inner_.t.sub_timespec(earlier.inner_.t);
        // With self at 5 s and `earlier` at 7 s the subtraction fails and the result is 0, not 2
        // s.
        return r.is_ok() ? r.value() : Duration();
    }
    // Takes a fresh reading as the later side; saturates like `duration_since`.
    Duration elapsed() const { return now().duration_since(*this); }

    // None when the sum does not fit a timespec; this is the form for durations that come from
    // input, as `add` panics instead.
    constexpr Option<Instant> checked_add(Duration d) const {
        auto t = inner_.t.checked_add_duration(d);
        if (t.is_none()) return None;
        return Some(Instant(sys_time::Instant{*t}));
    }
    constexpr Option<Instant> checked_sub(Duration d) const {
        auto t = inner_.t.checked_sub_duration(d);
        if (t.is_none()) return None;
        return Some(Instant(sys_time::Instant{*t}));
    }

    // `+` and `-`, blaming the caller's site.
    constexpr Instant add(Duration d, SourceLocation loc = SourceLocation::current()) const {
        // The checked form does the arithmetic, so both agree on what overflows.
        auto r = checked_add(d);
        if (r.is_none()) instant_add_overflow(core::panic::Location(loc));
        return *r;
    }
    constexpr Instant sub(Duration d, SourceLocation loc = SourceLocation::current()) const {
        auto r = checked_sub(d);
        if (r.is_none()) instant_sub_overflow(core::panic::Location(loc));
        return *r;
    }
    // The compound forms blame a site inside the library.
    ZELK_EXPORT Instant& operator+=(Duration d);
    ZELK_EXPORT Instant& operator-=(Duration d);
    // `a` is a copy, so the caller's operand stays as it was. The sum goes through `+=` and blames
    // the library's site on overflow; call `add` to have the caller's site reported.
    friend Instant operator+(Instant a, Duration d) { return a += d; }
    friend Instant operator-(Instant a, Duration d) { return a -= d; }
    // Saturates: when `b` is later than `a` this gives zero and does not panic.
    friend constexpr Duration operator-(Instant a, Instant b) { return a.duration_since(b); }

    constexpr const sys_time::Timespec& as_timespec() const { return inner_.t; }
    // Wraps `t` as given, without normalising or checking the nanoseconds.
    static constexpr Instant from_timespec(sys_time::Timespec t) {
        return Instant(sys_time::Instant{t});
    }

    friend constexpr bool operator==(const Instant&, const Instant&) = default;
    // Compares the wrapped readings. `Instant` and `SystemTime` are separate types, so readings of
    // the two clocks cannot be compared by mistake.
    friend constexpr auto operator<=>(const Instant&, const Instant&) = default;

private:
    // Private: outside code gets an instant from `now`, `from_timespec` or arithmetic on another
    // one.
    constexpr explicit Instant(sys_time::Instant inner) : inner_(inner) {}
    sys_time::Instant inner_;
};

// How much later the argument of `SystemTime::duration_since` was.
class SystemTimeError {
public:
    constexpr explicit SystemTimeError(Duration d) : d_(d) {}
    // The size of the gap, without a sign: the error itself says that the argument was the later
    // time.
    constexpr Duration duration() const { return d_; }
    friend constexpr bool operator==(const SystemTimeError&, const SystemTimeError&) = default;

private:
    Duration d_;
};

// "self" is the time on which `duration_since` was called, "second time" its argument.
inline constexpr Str SYSTEM_TIME_ERROR_TEXT = "second time provided was later than self";

// A reading of the wall clock: seconds and nanoseconds since 1970-01-01 UTC.
class SystemTime {
public:
    static SystemTime now() { return SystemTime(sys_time::SystemTime::now()); }

    // A wall clock can be set back, so a later reading may hold an earlier time; the caller gets
    // that as an error, where `Instant` returns zero. With self at 5 s and `earlier` at 7 s the
    // result is an error holding 2 s.
    constexpr Result<Duration, SystemTimeError> duration_since(SystemTime earlier) const {
        auto r = inner_.t.sub_timespec(earlier.inner_.t);
        if (r.is_ok()) return Ok(r.value());
        return Err(SystemTimeError(r.error()));
    }
    // An error here means that the clock now shows a time before this reading.
    Result<Duration, SystemTimeError> elapsed() const { return now().duration_since(*this); }
    // For callers that do not care how far the clock went back: the error's duration is dropped
    // for zero.
    constexpr Duration saturating_duration_since(SystemTime earlier) const {
        auto r = inner_.t.sub_timespec(earlier.inner_.t);
        return r.is_ok() ? r.value() : Duration();
    }

    constexpr Option<SystemTime> checked_add(Duration d) const {
        auto t = inner_.t.checked_add_duration(d);
        if (t.is_none()) return None;
        return Some(SystemTime(sys_time::SystemTime{*t}));
    }
    constexpr Option<SystemTime> checked_sub(Duration d) const {
        auto t = inner_.t.checked_sub_duration(d);
        if (t.is_none()) return None;
        return Some(SystemTime(sys_time::SystemTime{*t}));
    }
    // A duration is never negative, so adding can leave the range at the upper end only, and none
    // can stand for the maximum.
    constexpr SystemTime saturating_add(Duration d) const {
        auto r = checked_add(d);
        return r.is_some() ? *r : MAX_VALUE();
    }
    // The mirror case: subtracting can only fall below the minimum.
    constexpr SystemTime saturating_sub(Duration d) const {
        auto r = checked_sub(d);
        return r.is_some() ? *r : MIN_VALUE();
    }

    constexpr SystemTime add(Duration d, SourceLocation loc = SourceLocation::current()) const {
        auto r = checked_add(d);
        // Does not return, so the option below holds a value.
        if (r.is_none()) system_time_add_overflow(core::panic::Location(loc));
        return *r;
    }
    constexpr SystemTime sub(Duration d, SourceLocation loc = SourceLocation::current()) const {
        auto r = checked_sub(d);
        if (r.is_none()) system_time_sub_overflow(core::panic::Location(loc));
        return *r;
    }
    ZELK_EXPORT SystemTime& operator+=(Duration d);
    ZELK_EXPORT SystemTime& operator-=(Duration d);
    // Works on a copy and blames the library's site, like the operators of `Instant`.
    friend SystemTime operator+(SystemTime a, Duration d) { return a += d; }
    friend SystemTime operator-(SystemTime a, Duration d) { return a -= d; }

    static constexpr SystemTime MAX_VALUE() {
        // The last nanosecond of the last second: 999,999,999, as one more would carry into
        // `tv_sec`.
        return from_timespec({INT64_MAX, core::time::NANOS_PER_SEC - 1});
    }
    // Nanoseconds count forward from the second even before 1970, so half a second before the
    // epoch is {-1, 500000000} and the smallest value has 0 here.
    static constexpr SystemTime MIN_VALUE() { return from_timespec({INT64_MIN, 0}); }

    constexpr const sys_time::Timespec& as_timespec() const { return inner_.t; }
    static constexpr SystemTime from_timespec(sys_time::Timespec t) {
        return SystemTime(sys_time::SystemTime{t});
    }

    friend constexpr bool operator==(const SystemTime&, const SystemTime&) = default;
    // Orders by the wrapped time, so times before 1970 sort below `UNIX_EPOCH`.
    friend constexpr auto operator<=>(const SystemTime&, const SystemTime&) = default;

private:
    constexpr explicit SystemTime(sys_time::SystemTime inner) : inner_(inner) {}
    sys_time::SystemTime inner_;
};

// "Instant { tv_sec: 12, tv_nsec: 345 }" and the same with "SystemTime".
ZELK_EXPORT core::fmt::Result fmt_debug(const Instant& t, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const SystemTime& t, core::fmt::Formatter& f);
// Written directly: width and fill do not apply.
ZELK_EXPORT core::fmt::Result fmt_display(const SystemTimeError& e, core::fmt::Formatter& f);
// Shows the duration inside the error, which the display text leaves out.
ZELK_EXPORT core::fmt::Result fmt_debug(const SystemTimeError& e, core::fmt::Formatter& f);

// 1970-01-01 00:00:00 UTC.
ZELK_EXPORT extern constinit const SystemTime UNIX_EPOCH;

}  // namespace zelk::std::time
