/*
 * Holds the parts of the clocks that need not be inline: the panics behind `add` and `sub`, the
 * compound operators and the formatting. Control comes here from the header when a checked
 * operation returned none, while the compound operators go back to the header's `add` and `sub`
 * for the arithmetic.
 */
#include "std/src/time.hpp"

#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"

namespace zelk::std::time {

// Set at compile time, so initialisers of other static objects can already use it.
constinit const SystemTime UNIX_EPOCH = SystemTime::from_timespec({0, 0});

void instant_add_overflow(const core::panic::Location& loc) {
    core::panicking::panic("overflow when adding duration to instant", loc);
}
void instant_sub_overflow(const core::panic::Location& loc) {
    core::panicking::panic("overflow when subtracting duration from instant", loc);
}
void system_time_add_overflow(const core::panic::Location& loc) {
    core::panicking::panic("overflow when adding duration to `SystemTime`", loc);
}
void system_time_sub_overflow(const core::panic::Location& loc) {
    core::panicking::panic("overflow when subtracting duration from `SystemTime`", loc);
}

// The default location argument is filled in here, so a panic names this line and not the
// caller's. It strikes before the assignment, which leaves the old value in place.
Instant& Instant::operator+=(Duration d) { return *this = add(d); }
Instant& Instant::operator-=(Duration d) { return *this = sub(d); }
SystemTime& SystemTime::operator+=(Duration d) { return *this = add(d); }
SystemTime& SystemTime::operator-=(Duration d) { return *this = sub(d); }

namespace {
// One layout for both clocks; just the type name differs.
core::fmt::Result timespec_debug(Str name, const sys_time::Timespec& t, core::fmt::Formatter& f) {
    return f.debug_struct_field2_finish(name, "tv_sec", core::fmt::DebugRef::of(t.tv_sec),
                                        "tv_nsec", core::fmt::DebugRef::of(t.tv_nsec));
}
}  // namespace

core::fmt::Result fmt_debug(const Instant& t, core::fmt::Formatter& f) {
    return timespec_debug("Instant", t.as_timespec(), f);
}
core::fmt::Result fmt_debug(const SystemTime& t, core::fmt::Formatter& f) {
    return timespec_debug("SystemTime", t.as_timespec(), f);
}
core::fmt::Result fmt_display(const SystemTimeError&, core::fmt::Formatter& f) {
    return f.write_str(SYSTEM_TIME_ERROR_TEXT);
}
core::fmt::Result fmt_debug(const SystemTimeError& e, core::fmt::Formatter& f) {
    Duration d = e.duration();
    return f.debug_tuple_field1_finish("SystemTimeError", core::fmt::DebugRef::of(d));
}

}  // namespace zelk::std::time
