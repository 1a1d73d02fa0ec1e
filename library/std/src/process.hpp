// Ending the process and naming it.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::std::process {

// Runs the runtime cleanup, then C `exit` through the exit guard. The calling
// thread's stack frames are not unwound.
[[noreturn]] ZELK_EXPORT void exit(i32 code);
// C `abort`: no cleanup, no flushing, no message.
[[noreturn]] ZELK_EXPORT void abort();
ZELK_EXPORT u32 id();

class ExitCode {
public:
    static const ExitCode SUCCESS;
    static const ExitCode FAILURE;
    constexpr explicit ExitCode(u8 code) : code_(code) {}
    constexpr i32 to_i32() const { return code_; }
    [[noreturn]] ZELK_EXPORT void exit_process() const;

private:
    u8 code_;
};

inline constexpr ExitCode ExitCode::SUCCESS{0};
inline constexpr ExitCode ExitCode::FAILURE{1};

}  // namespace zelk::std::process
