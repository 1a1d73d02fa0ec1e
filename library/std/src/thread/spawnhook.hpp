// Spawn hooks: a per-thread, shared, immutable list of callables that run in
// the parent for every new thread and return closures that run in the child
// before its main function. Children inherit the list.
#pragma once

#include <atomic>

#include "alloc/src/boxed.hpp"
#include "alloc/src/vec/mod.hpp"
#include "std/src/thread/lifecycle.hpp"
#include "std/src/thread/thread.hpp"

namespace zelk::std::thread::spawnhook {

using lifecycle::BoxedFnOnce;

// A hook: called with the new thread's handle, returns the child's closure.
struct HookVTable {
    core::dyn::Header header;
    BoxedFnOnce (*call)(const void* self, const Thread& child);
};
using BoxedHook = ::zelk::alloc::boxed::DynBox<HookVTable>;

struct SpawnHook {
    ::std::atomic<usize> refs;
    BoxedHook hook;
    SpawnHook* next;  // owns one reference
};

class ChildSpawnHooks;
ZELK_EXPORT ChildSpawnHooks run_spawn_hooks(const Thread& child);

// The list snapshot taken in the parent and the closures its hooks returned.
class ChildSpawnHooks {
public:
    ChildSpawnHooks() = default;
    ChildSpawnHooks(SpawnHook* first, ::zelk::alloc::vec::Vec<BoxedFnOnce> to_run)
        : hooks_(first), to_run_(::std::move(to_run)) {}
    ChildSpawnHooks(ChildSpawnHooks&& o)
        : hooks_(::std::exchange(o.hooks_, nullptr)), to_run_(::std::move(o.to_run_)) {}
    ChildSpawnHooks& operator=(ChildSpawnHooks&&) = delete;
    ChildSpawnHooks(const ChildSpawnHooks&) = delete;
    ZELK_EXPORT ~ChildSpawnHooks();

    // In the child, first: installs the inherited list, then runs the closures
    // in order.
    ZELK_EXPORT void run() &&;

private:
    friend ChildSpawnHooks run_spawn_hooks(const Thread& child);
    SpawnHook* hooks_ = nullptr;
    ::zelk::alloc::vec::Vec<BoxedFnOnce> to_run_;
};

// In the parent: calls every hook of this thread's list with the child.
ZELK_EXPORT ChildSpawnHooks run_spawn_hooks(const Thread& child);

// Puts a hook in front of the calling thread's list.
ZELK_EXPORT void add_spawn_hook_boxed(BoxedHook hook);

// Releases one reference of a list, freeing nodes iteratively.
ZELK_EXPORT void drop_list(SpawnHook* first);

template <class F>
struct HookOf {
    template <class G>
    static BoxedFnOnce boxed(G g) {
        if constexpr (::std::is_same_v<G, BoxedFnOnce>)
            return g;
        else
            return lifecycle::box_fn_once(::std::move(g));
    }
    static constexpr HookVTable VTABLE{core::dyn::header_for<F>(),
                                       [](const void* self, const Thread& child) -> BoxedFnOnce {
                                           return boxed((*static_cast<const F*>(self))(child));
                                       }};
};

// `hook(const Thread&)` returns a callable (run once in the child).
template <class F>
void add_spawn_hook(F hook) {
    add_spawn_hook_boxed(BoxedHook::new_(::std::move(hook), &HookOf<F>::VTABLE));
}

}  // namespace zelk::std::thread::spawnhook
