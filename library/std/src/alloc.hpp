// The system allocator and the process-wide out-of-memory path.
#pragma once

#include <atomic>

#include "core/src/alloc/layout.hpp"

namespace zelk::std::alloc {

using core::alloc::Layout;

// The system allocator. Stateless; every operation follows the
// malloc/posix_memalign rules. Also used directly by the few structures that
// must not re-enter the global entry points.
struct System {
    ZELK_EXPORT void* alloc(Layout layout) const;
    ZELK_EXPORT void* alloc_zeroed(Layout layout) const;
    ZELK_EXPORT void dealloc(void* ptr, Layout layout) const;
    ZELK_EXPORT void* realloc(void* ptr, Layout layout, usize new_size) const;
};

using AllocErrorHook = void (*)(Layout);

// The installed out-of-memory hook; null selects `default_alloc_error_hook`.
ZELK_EXPORT extern constinit ::std::atomic<AllocErrorHook> HOOK;

ZELK_EXPORT void set_alloc_error_hook(AllocErrorHook hook);
// Removes the installed hook and returns it (the default hook when none was set).
ZELK_EXPORT AllocErrorHook take_alloc_error_hook();
ZELK_EXPORT void default_alloc_error_hook(Layout layout);
[[noreturn]] ZELK_EXPORT ZELK_COLD void zelk_oom(Layout layout);

}  // namespace zelk::std::alloc

namespace zelk::__zelkc {
extern "C" {
ZELK_EXPORT void* __rdl_alloc(usize size, usize align);
ZELK_EXPORT void __rdl_dealloc(void* ptr, usize size, usize align);
ZELK_EXPORT void* __rdl_realloc(void* ptr, usize old_size, usize align, usize new_size);
ZELK_EXPORT void* __rdl_alloc_zeroed(usize size, usize align);
}
}  // namespace zelk::__zelkc
