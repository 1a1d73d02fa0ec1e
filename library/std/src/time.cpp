#include "std/src/time.hpp"

#include "core/src/panicking.hpp"

namespace zelk::std::time {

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

Instant& Instant::operator+=(Duration d) { return *this = add(d); }
Instant& Instant::operator-=(Duration d) { return *this = sub(d); }
SystemTime& SystemTime::operator+=(Duration d) { return *this = add(d); }
SystemTime& SystemTime::operator-=(Duration d) { return *this = sub(d); }

}  // namespace zelk::std::time
