// Time stamps of the platform clocks: seconds (signed) and nanoseconds.
#pragma once

#include "core/src/option.hpp"
#include "core/src/prelude.hpp"
#include "core/src/result.hpp"
#include "core/src/time.hpp"

namespace zelk::std::sys::pal::unix::time {

using core::time::Duration;

// The clock identifiers of clock_gettime(2) on Linux.
inline constexpr i32 CLOCK_REALTIME_ID = 0;
inline constexpr i32 CLOCK_MONOTONIC_ID = 1;

struct Timespec {
    i64 tv_sec = 0;
    u32 tv_nsec = 0;  // below 1,000,000,000

    // clock_gettime on `clock`; a failing call or a nanosecond field out of
    // range panics, since either breaks the platform's contract.
    ZELK_EXPORT static Timespec now(i32 clock);

    static constexpr Timespec new_unchecked(i64 sec, u32 nsec) { return Timespec{sec, nsec}; }

    // self - other when self >= other; otherwise the failure carries other - self.
    constexpr Result<Duration, Duration> sub_timespec(const Timespec& other) const {
        if (*this >= other) {
            u64 secs;
            u32 nanos;
            // The difference of two signed seconds always fits in 64 unsigned bits.
            if (tv_nsec >= other.tv_nsec) {
                secs = static_cast<u64>(tv_sec) - static_cast<u64>(other.tv_sec);
                nanos = tv_nsec - other.tv_nsec;
            } else {
                secs = static_cast<u64>(tv_sec) - static_cast<u64>(other.tv_sec) - 1;
                nanos = tv_nsec + core::time::NANOS_PER_SEC - other.tv_nsec;
            }
            return Ok(Duration::new_(secs, nanos));
        }
        auto swapped = other.sub_timespec(*this);
        return Err(swapped.value());
    }

    // Absent when the signed seconds overflow.
    constexpr Option<Timespec> checked_add_duration(const Duration& d) const {
        i64 sec;
        if (__builtin_add_overflow(tv_sec, d.as_secs(), &sec)) return None;
        u32 nsec = tv_nsec + d.subsec_nanos();
        if (nsec >= core::time::NANOS_PER_SEC) {
            nsec -= core::time::NANOS_PER_SEC;
            if (__builtin_add_overflow(sec, i64{1}, &sec)) return None;
        }
        return Some(Timespec{sec, nsec});
    }
    constexpr Option<Timespec> checked_sub_duration(const Duration& d) const {
        i64 sec;
        if (__builtin_sub_overflow(tv_sec, d.as_secs(), &sec)) return None;
        i32 nsec = static_cast<i32>(tv_nsec) - static_cast<i32>(d.subsec_nanos());
        if (nsec < 0) {
            nsec += static_cast<i32>(core::time::NANOS_PER_SEC);
            if (__builtin_sub_overflow(sec, i64{1}, &sec)) return None;
        }
        return Some(Timespec{sec, static_cast<u32>(nsec)});
    }

    friend constexpr bool operator==(const Timespec&, const Timespec&) = default;
    friend constexpr auto operator<=>(const Timespec&, const Timespec&) = default;
};

// The platform halves of `std::time::Instant` and `std::time::SystemTime`.
struct Instant {
    Timespec t;
    static Instant now() { return Instant{Timespec::now(CLOCK_MONOTONIC_ID)}; }
    friend constexpr bool operator==(const Instant&, const Instant&) = default;
    friend constexpr auto operator<=>(const Instant&, const Instant&) = default;
};

struct SystemTime {
    Timespec t;
    static SystemTime now() { return SystemTime{Timespec::now(CLOCK_REALTIME_ID)}; }
    friend constexpr bool operator==(const SystemTime&, const SystemTime&) = default;
    friend constexpr auto operator<=>(const SystemTime&, const SystemTime&) = default;
};

inline constexpr SystemTime UNIX_EPOCH_INNER{Timespec{0, 0}};

}  // namespace zelk::std::sys::pal::unix::time
