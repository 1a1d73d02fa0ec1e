// An eager thread-local value with a destructor: the value (its initial
// contents need no run-time set-up), then a state byte. C++ thread-locals here
// are constinit and trivially destructible; `DROP` is the destructor that the
// library itself runs at thread exit.
#pragma once

#include <type_traits>

#include "std/src/sys/thread_local/abort_on_dtor_unwind.hpp"
#include "std/src/sys/thread_local/destructors/linux_like.hpp"

namespace zelk::std::sys::thread_local_::native::eager {

inline constexpr u8 INITIAL = 0;    // initial contents, nothing registered
inline constexpr u8 ALIVE = 1;      // destructor registered
inline constexpr u8 DESTROYED = 2;  // destructor ran or runs: do not touch

template <class T, void (*DROP)(T&)>
class Storage {
    static_assert(::std::is_trivially_destructible_v<T>,
                  "the value is dropped by DROP, never by a C++ destructor");

public:
    constexpr explicit Storage(T initial) : value(initial) {}

    // The value, registering its destructor on first use; null once destroyed.
    T* get() {
        if (state == ALIVE) [[likely]]
            return &value;
        return get_slow();
    }

    // Called at thread exit with the storage's address.
    static void destroy(void* p) {
        auto* s = static_cast<Storage*>(p);
        // Destroyed first, so that code run by DROP sees the value as gone.
        s->state = DESTROYED;
        abort_on_dtor_unwind::DtorUnwindGuard::run(&s->value,
                                                   [](void* v) { DROP(*static_cast<T*>(v)); });
    }

    T value;
    u8 state = INITIAL;

private:
    [[gnu::noinline]] T* get_slow() {
        if (state == DESTROYED) return nullptr;
        destructors::linux_like::register_(this, &destroy);
        state = ALIVE;
        return &value;
    }
};

}  // namespace zelk::std::sys::thread_local_::native::eager
