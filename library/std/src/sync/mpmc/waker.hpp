// Identity of the waiting thread for the channels' wait queues.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::std::sync::mpmc::waker {

// Distinct for every live thread: the address of a thread-local byte.
ZELK_EXPORT usize current_thread_id();

}  // namespace zelk::std::sync::mpmc::waker
