/*
 * Ends the process through rtabort when destroying a thread's stored result panics.
 */
#include "std/src/thread/join_handle.hpp"

#include "std/src/sys/thread_local/mod.hpp"

namespace zelk::std::thread::packet {

void result_panicked_on_drop() { sys::thread_local_::rtabort("thread result panicked on drop"); }

}  // namespace zelk::std::thread::packet
