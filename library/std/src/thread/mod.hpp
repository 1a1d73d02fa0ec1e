// `std::thread`: spawning, joining, the current thread, parking, sleeping,
// scopes and spawn hooks.
#pragma once

#include "std/src/thread/builder.hpp"
#include "std/src/thread/current.hpp"
#include "std/src/thread/functions.hpp"
#include "std/src/thread/id.hpp"
#include "std/src/thread/join_handle.hpp"
#include "std/src/thread/scope.hpp"
#include "std/src/thread/spawnhook.hpp"
#include "std/src/thread/thread.hpp"

namespace zelk::std::thread {

using spawnhook::add_spawn_hook;

// Spawns `f` on a new thread with the default stack; panics with the OS
// error when the thread cannot be created.
template <class F, class T = ::std::invoke_result_t<F&>>
JoinHandle<T> spawn(F f, SourceLocation loc = SourceLocation::current()) {
    auto r = lifecycle::spawn_unchecked(nullptr, 0, ::std::move(f), nullptr, loc);
    return JoinHandle<T>(::std::move(r).expect("failed to spawn thread", loc));
}

}  // namespace zelk::std::thread
