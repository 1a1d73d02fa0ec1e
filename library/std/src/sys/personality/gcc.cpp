// The personality routine named by every frame of this library.
//
// No panic unwinds yet (the panic handler aborts), so the only exceptions that
// can reach a library frame are foreign ones thrown by a client callback. They
// pass through: the search phase finds no handler here, and the cleanup phase
// continues. The full routine, which reads each frame's call-site table and
// lands in cleanup pads, replaces this one with the unwinding runtime.
#include <unwind.h>

#include "core/src/prelude.hpp"

extern "C" ZELK_EXPORT _Unwind_Reason_Code zelk_eh_personality(int version, _Unwind_Action,
                                                               _Unwind_Exception_Class,
                                                               _Unwind_Exception*,
                                                               _Unwind_Context*) {
    if (version != 1) return _URC_FATAL_PHASE1_ERROR;
    return _URC_CONTINUE_UNWIND;
}

// Frames compiled from this library's C++ name the C++ runtime's personality;
// point that name at ours inside the object only, so that a client's own C++
// exceptions keep theirs.
extern "C" [[gnu::visibility("hidden"), gnu::alias("zelk_eh_personality")]] _Unwind_Reason_Code
__gxx_personality_v0(int, _Unwind_Action, _Unwind_Exception_Class, _Unwind_Exception*,
                     _Unwind_Context*);
