// The personality routine named by the unwind information of every compiled
// frame and of every frame of this library. It never looks at the exception
// class: clean-ups run for foreign exceptions too, and a catch record claims
// any exception; the catcher tells the two apart.
#include <unwind.h>

#include "std/src/sys/personality/dwarf/eh.hpp"

namespace zelk::std::sys::personality {

namespace {

using dwarf::eh::EHAction;

usize text_start(const void* ctx) {
    return _Unwind_GetTextRelBase(static_cast<_Unwind_Context*>(const_cast<void*>(ctx)));
}
usize data_start(const void* ctx) {
    return _Unwind_GetDataRelBase(static_cast<_Unwind_Context*>(const_cast<void*>(ctx)));
}

Result<EHAction, dwarf::eh::LsdaError> find_action(_Unwind_Context* context) {
    auto* lsda = static_cast<const u8*>(_Unwind_GetLanguageSpecificData(context));
    int ip_before_instr = 0;
    usize ip = _Unwind_GetIPInfo(context, &ip_before_instr);
    // A return address points past the call; the call itself is the one before.
    if (ip_before_instr == 0) ip -= 1;
    dwarf::eh::EHContext c{ip, _Unwind_GetRegionStart(context), text_start, data_start, context};
    return dwarf::eh::find_eh_action(lsda, c);
}

}  // namespace

}  // namespace zelk::std::sys::personality

using zelk::std::sys::personality::dwarf::eh::EHAction;

extern "C" ZELK_EXPORT _Unwind_Reason_Code zelk_eh_personality(int version, _Unwind_Action actions,
                                                               _Unwind_Exception_Class,
                                                               _Unwind_Exception* exception,
                                                               _Unwind_Context* context) {
    if (version != 1) return _URC_FATAL_PHASE1_ERROR;
    auto found = zelk::std::sys::personality::find_action(context);
    if (found.is_err()) return _URC_FATAL_PHASE1_ERROR;
    EHAction action = found.value();
    if ((actions & _UA_SEARCH_PHASE) != 0) {
        switch (action.kind) {
            case EHAction::None:
            case EHAction::Cleanup:
                return _URC_CONTINUE_UNWIND;
            case EHAction::Catch:
            case EHAction::Filter:
                return _URC_HANDLER_FOUND;
            case EHAction::Terminate:
                return _URC_FATAL_PHASE1_ERROR;
        }
        return _URC_FATAL_PHASE1_ERROR;
    }
    switch (action.kind) {
        case EHAction::None:
            return _URC_CONTINUE_UNWIND;
        case EHAction::Filter:
            if ((actions & _UA_FORCE_UNWIND) != 0) return _URC_CONTINUE_UNWIND;
            [[fallthrough]];
        case EHAction::Cleanup:
        case EHAction::Catch:
            _Unwind_SetGR(context, __builtin_eh_return_data_regno(0),
                          reinterpret_cast<_Unwind_Word>(exception));
            _Unwind_SetGR(context, __builtin_eh_return_data_regno(1), 0);
            _Unwind_SetIP(context, action.landing_pad);
            return _URC_INSTALL_CONTEXT;
        case EHAction::Terminate:
            return _URC_FATAL_PHASE2_ERROR;
    }
    return _URC_FATAL_PHASE2_ERROR;
}

// Frames compiled from this library's C++ name the C++ runtime's personality;
// point that name at ours inside the object only, so that a client's own C++
// exceptions keep theirs.
extern "C" [[gnu::visibility("hidden"), gnu::alias("zelk_eh_personality")]] _Unwind_Reason_Code
__gxx_personality_v0(int, _Unwind_Action, _Unwind_Exception_Class, _Unwind_Exception*,
                     _Unwind_Context*);
