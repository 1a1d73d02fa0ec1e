// Stack-overflow detection: a SIGSEGV/SIGBUS handler on an alternate signal
// stack that recognises a fault in the current thread's recorded guard range
// and reports it; every other fault goes back to the default action.
#pragma once

#include <atomic>
#include <utility>

#include "core/src/prelude.hpp"

namespace zelk::std::sys::thread::unix {
struct StackInfo;
}

namespace zelk::std::sys::pal::unix::stack_overflow {

// A thread's alternate signal stack (its usable start, or null for none).
// Dropping it releases the stack and removes the thread's guard record.
class Handler {
public:
    Handler() = default;
    explicit Handler(void* data) : data_(data), live_(true) {}
    Handler(Handler&& o)
        : data_(::std::exchange(o.data_, nullptr)), live_(::std::exchange(o.live_, false)) {}
    Handler& operator=(Handler&&) = delete;
    Handler(const Handler&) = delete;
    ZELK_EXPORT ~Handler();

    void* data() const { return data_; }
    // Keeps the stack and the record; the caller releases them later.
    void* into_raw() && {
        live_ = false;
        return ::std::exchange(data_, nullptr);
    }
    bool is_null() const { return data_ == nullptr; }

private:
    void* data_ = nullptr;
    bool live_ = false;
};

// The start-up step: page size, the main thread's guard range, the handler
// for both signals where their disposition is still the default.
ZELK_EXPORT void init();
// The cleanup step: releases the main thread's alternate stack and record,
// but only on the main thread, which may still run C `exit` afterwards.
ZELK_EXPORT void cleanup();

// Bytes of every alternate stack (without its guard page).
ZELK_EXPORT usize sigstack_size();
// The system's page size, read once.
ZELK_EXPORT usize page_size();
// Set once the library's handler is installed for one of the signals.
ZELK_EXPORT extern constinit ::std::atomic<bool> NEED_ALTSTACK;

namespace imp {
// The main thread's alternate stack, mapped with its own guard page (the
// thread's guard range is recorded by the start-up step).
ZELK_EXPORT Handler make_main_handler();
// For a thread on a stack of the library's, which says where the guard and
// the alternate stack are: records the range and installs the stack, which
// stays installed until the thread ends. The handler owns only the record.
ZELK_EXPORT Handler make_thread_handler(const sys::thread::unix::StackInfo& stack);
// Disables and unmaps the stack `data` (if any); removes the calling
// thread's record.
ZELK_EXPORT void drop_handler(void* data);
}  // namespace imp

namespace thread_info {
// Records [start, end) as the calling thread's guard range, with its name
// and OS thread id; replaces an earlier record of the thread.
ZELK_EXPORT void set_current_info(usize guard_start, usize guard_end);
ZELK_EXPORT void delete_current_info();

// What the records say about the calling thread, for tests.
struct Snapshot {
    bool found;
    usize guard_start, guard_end;
    u64 tid;
};
ZELK_EXPORT Snapshot current_info();
}  // namespace thread_info

}  // namespace zelk::std::sys::pal::unix::stack_overflow
