// The Debug and Display forms of the locks, once-cells and their errors, in
// every state that shows differently.
#include "std/src/sync/mod.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/fmt/support.hpp"
#include "core/src/cell/lazy.hpp"
#include "core/src/cell/once.hpp"
#include "std/src/sync/mpsc.hpp"
#include "std/src/sync/nonpoison/condvar.hpp"
#include "std/src/sync/nonpoison/rwlock.hpp"
#include "unwind.hpp"

namespace {

namespace zs = zelk::std;
namespace zf = zelk::core::fmt;
using fmt_test::fmt;
using zf::format_args;

template <class T>
std::string debug(const T& v) {
    // The format string is a template argument of `format_args`, so each form needs a helper of
    // its own and cannot share one that takes the string at run time.
    return fmt(format_args<"{:?}">(v));
}
template <class T>
std::string pretty(const T& v) {
    // The `#` form puts each field on its own line, indented by four spaces and followed by a
    // comma. A type that shows no fields stays on one line, as the "condvar pretty" case expects.
    return fmt(format_args<"{:#?}">(v));
}
template <class T>
std::string display(const T& v) {
    return fmt(format_args<"{}">(v));
}

// A lock whose holder panicked.
template <class L, class Take>
void poison(L& lock, Take take) {
    // The guard has to be a named local: it is then still alive when the panic starts and is
    // dropped by the unwinding, which is what marks the lock. A temporary would be gone before the
    // panic. `panics` stops the panic here and reports it, so the caller goes on with a poisoned,
    // unlocked lock.
    EXPECT_TRUE(unwind::panics([&] {
        auto g = take(lock);
        unwind::raise_panic();
    }));
}

struct Case {
    const char* what;
    // Run by `check` and not when the table is built, so a case can take a guard for just its own
    // duration. The closures capture the test's locals by reference, so the locals have to outlive
    // the `check` call.
    std::function<std::string()> got;
    const char* want;
};

void check(const std::vector<Case>& cases) {
    // Cases run in table order, and a later one sees what an earlier one left behind. EXPECT
    // rather than ASSERT lets the rest run after a mismatch, and `what` names the case that
    // failed.
    for (const auto& c : cases) EXPECT_EQ(c.got(), c.want) << c.what;
}

TEST(SyncDebug, Mutexes) {
    zs::sync::Mutex<int> m(5);
    zs::sync::Mutex<int> poisoned(8);
    // The `unwrap` succeeds because the mutex is not poisoned yet. The value stays 8, so the table
    // can tell this mutex from the others.
    poison(poisoned, [](auto& l) { return l.lock().unwrap(); });
    zs::sync::nonpoison::Mutex<int> n(6);
    check({
        {"unlocked", [&] { return debug(m); }, "Mutex { data: 5, poisoned: false, .. }"},
        {"held by a guard",
         [&] {
             // The returned string is built before `g` is destroyed, so the formatter meets a lock
             // held by its own thread. It has to try the lock and give up, since waiting would
             // deadlock. The guard is released on return, and the next case can lock `m` again.
             auto g = m.lock().unwrap();
             return debug(m);
         },
         "Mutex { data: <locked>, poisoned: false, .. }"},
        {"held by another thread",
         [&] {
             // This thread keeps the guard while a second one formats, so the placeholder cannot
             // depend on who holds the lock. The join comes before `s` is read, so the plain
             // string needs no further synchronisation.
             auto g = m.lock().unwrap();
             std::string s;
             std::thread([&] { s = debug(m); }).join();
             return s;
         },
         "Mutex { data: <locked>, poisoned: false, .. }"},
        {"poisoned", [&] { return debug(poisoned); }, "Mutex { data: 8, poisoned: true, .. }"},
        {"poisoned and held",
         [&] {
             // There is no `unwrap` here, because locking a poisoned mutex gives an error. That
             // error carries the guard, so keeping the result in `g` keeps the mutex locked while
             // it is formatted.
             auto g = poisoned.lock();
             return debug(poisoned);
         },
         "Mutex { data: <locked>, poisoned: true, .. }"},
        {"pretty", [&] { return pretty(m); },
         "Mutex {\n    data: 5,\n    poisoned: false,\n    ..\n}"},
        // The formatter's options reach the field values.
        {"width", [&] { return fmt(format_args<"{:4?}">(m)); },
         "Mutex { data:    5, poisoned: false, .. }"},
        {"hex", [&] { return fmt(format_args<"{:#x?}">(m)); },
         "Mutex {\n    data: 0x5,\n    poisoned: false,\n    ..\n}"},
        {"non-poisoning", [&] { return debug(n); }, "Mutex { data: 6, .. }"},
        {"non-poisoning held",
         [&] {
             // This `lock` gives the guard itself and not a result, and the expected text has no
             // `poisoned` field.
             auto g = n.lock();
             return debug(n);
         },
         "Mutex { data: <locked>, .. }"},
    });
    // Showing a mutex leaves it unlocked and unpoisoned.
    EXPECT_TRUE(m.try_lock().is_ok());
    // The panic count is not involved in formatting: the "held" cases dropped their guards
    // normally, so the flag is still clear.
    EXPECT_FALSE(m.is_poisoned());
    EXPECT_TRUE(n.try_lock().is_ok());
}

TEST(SyncDebug, RwLocks) {
    zs::sync::RwLock<int> l(5);
    zs::sync::RwLock<int> poisoned(9);
    // The holder panics with the write guard in its hands. The lock is released by the unwinding,
    // so the table can still read the 9.
    poison(poisoned, [](auto& x) { return x.write().unwrap(); });
    zs::sync::nonpoison::RwLock<int> n(6);
    check({
        {"unlocked", [&] { return debug(l); }, "RwLock { data: 5, poisoned: false, .. }"},
        // Readers do not keep another reader out.
        {"read-locked",
         [&] {
             // The formatter needs only shared access, so the value shows even while this thread
             // holds a read guard.
             auto g = l.read().unwrap();
             return debug(l);
         },
         "RwLock { data: 5, poisoned: false, .. }"},
        {"write-locked",
         [&] {
             // A writer keeps readers out, including this same thread, so the formatter shows the
             // placeholder instead of waiting for a guard that cannot be released before it
             // returns.
             auto g = l.write().unwrap();
             return debug(l);
         },
         "RwLock { data: <locked>, poisoned: false, .. }"},
        {"poisoned", [&] { return debug(poisoned); }, "RwLock { data: 9, poisoned: true, .. }"},
        {"pretty", [&] { return pretty(l); },
         "RwLock {\n    data: 5,\n    poisoned: false,\n    ..\n}"},
        {"non-poisoning", [&] { return debug(n); }, "RwLock { data: 6, .. }"},
        {"non-poisoning write-locked",
         [&] {
             auto g = n.write();
             return debug(n);
         },
         "RwLock { data: <locked>, .. }"},
    });
    // A write lock is refused while a single reader remains, so success shows that the formatter
    // gave back its own access as well as that the cases dropped their guards.
    EXPECT_TRUE(l.try_write().is_ok());
    EXPECT_TRUE(n.try_write().is_ok());
}

TEST(SyncDebug, CondvarsBarriersOnces) {
    zs::sync::Condvar cv;
    zs::sync::nonpoison::Condvar ncv;
    zs::sync::Barrier b(3);
    zs::sync::Once fresh, done;
    // Completed beforehand, so the table can show that a finished once prints the same text as a
    // fresh one.
    done.call_once([] {});
    std::string clean_state, poisoned_state;
    zs::sync::Once o;
    // The state object is handed to the function for the length of the call, so its text is
    // captured inside and compared later. Calling `poison` makes this run end poisoned instead of
    // complete, which is what lets the next call run.
    o.call_once_force([&](zs::sync::OnceState& s) {
        clean_state = debug(s);
        s.poison();
    });
    // Runs because the once was left poisoned. If the first call had completed it, this function
    // would be skipped and `poisoned_state` would stay empty.
    o.call_once_force([&](zs::sync::OnceState& s) { poisoned_state = pretty(s); });
    check({
        {"condvar", [&] { return debug(cv); }, "Condvar { .. }"},
        {"condvar pretty", [&] { return pretty(cv); }, "Condvar { .. }"},
        {"non-poisoning condvar", [&] { return debug(ncv); }, "Condvar { .. }"},
        {"barrier", [&] { return debug(b); }, "Barrier { .. }"},
        {"leader", [&] { return debug(zs::sync::BarrierWaitResult{true}); },
         "BarrierWaitResult { is_leader: true }"},
        {"follower", [&] { return pretty(zs::sync::BarrierWaitResult{false}); },
         "BarrierWaitResult {\n    is_leader: false,\n}"},
        {"once", [&] { return debug(fresh); }, "Once { .. }"},
        {"completed once", [&] { return debug(done); }, "Once { .. }"},
        {"once state", [&] { return clean_state; }, "OnceState { poisoned: false }"},
        {"poisoned once state", [&] { return poisoned_state; },
         "OnceState {\n    poisoned: true,\n}"},
    });
}

TEST(SyncDebug, OnceCells) {
    zs::sync::OnceLock<int> lock_empty, lock_full;
    (void)lock_full.set(7);
    int calls = 0;
    // Both lazy values get a copy of this closure, but the copies share `calls` by reference. The
    // lazy lock is forced first and gets 1 * 10 = 10, the lazy cell second and gets 2 * 10 = 20,
    // so the order of the cases decides the expected numbers.
    auto f = [&] { return ++calls * 10; };
    zs::sync::LazyLock<int, decltype(f)> lazy(f);
    zelk::core::cell::OnceCell<int> cell_empty, cell_full;
    (void)cell_full.set(3);
    zelk::core::cell::LazyCell<int, decltype(f)> lazy_cell(f);
    check({
        {"once lock empty", [&] { return debug(lock_empty); }, "OnceLock(<uninit>)"},
        {"once lock", [&] { return debug(lock_full); }, "OnceLock(7)"},
        {"once lock pretty", [&] { return pretty(lock_full); }, "OnceLock(\n    7,\n)"},
        {"lazy lock before", [&] { return debug(lazy); }, "LazyLock(<uninit>)"},
        {"lazy lock after",
         [&] {
             (void)*lazy;
             // The dereference above computes the value and it stays computed, so the "before"
             // case has to come earlier in the table.
             return debug(lazy);
         },
         "LazyLock(10)"},
        {"once cell empty", [&] { return debug(cell_empty); }, "OnceCell(<uninit>)"},
        {"once cell", [&] { return debug(cell_full); }, "OnceCell(3)"},
        {"lazy cell before", [&] { return debug(lazy_cell); }, "LazyCell(<uninit>)"},
        {"lazy cell after",
         [&] {
             (void)*lazy_cell;
             return debug(lazy_cell);
         },
         "LazyCell(20)"},
    });
    // Showing a lazy value never computed it: each function ran once, when forced.
    EXPECT_EQ(calls, 2);

    // After its function panics the lock holds no value, so it prints the same text as one that
    // was never forced. Formatting it does not panic, although it is poisoned.
    zs::sync::LazyLock<int, int (*)()> broken([]() -> int { unwind::raise_panic(); });
    EXPECT_TRUE(unwind::panics([&] { (void)*broken; }));
    EXPECT_EQ(debug(broken), "LazyLock(<uninit>)");
    zelk::core::cell::LazyCell<int, int (*)()> broken_cell([]() -> int { unwind::raise_panic(); });
    EXPECT_TRUE(unwind::panics([&] { (void)*broken_cell; }));
    EXPECT_EQ(debug(broken_cell), "LazyCell(<uninit>)");
}

TEST(SyncDebug, Errors) {
    zs::sync::Mutex<int> m(1);
    poison(m, [](auto& l) { return l.lock().unwrap(); });
    // The error holds the guard, so `m` stays locked until the end of the test. `pe` refers into
    // this result, which therefore has to outlive the table.
    auto poisoned = m.lock();
    ASSERT_TRUE(poisoned.is_err());
    auto& pe = poisoned.error();
    zs::sync::Mutex<int> free_one(2);
    auto g = free_one.lock().unwrap();
    // `g` holds `free_one`, which is not poisoned, so the attempt fails for being locked and not
    // for poison.
    auto blocked = free_one.try_lock();
    ASSERT_TRUE(blocked.is_err() && blocked.error().is_would_block());
    auto& wb = blocked.error();
    // Built by hand from a guard of a mutex that is not poisoned: the text depends on the kind of
    // error and not on the lock. `g` is moved from here, so this has to follow the `try_lock` that
    // needed it held.
    auto poisoned_try = zs::sync::TryLockError<zs::sync::MutexGuard<int>>(
        zs::sync::PoisonError<zs::sync::MutexGuard<int>>(std::move(g)));
    zs::sync::nonpoison::WouldBlock nwb;
    // The poison text has 41 characters, so width 43 aligned right adds two spaces in front. The
    // would-block text has 49, so width 51 centred adds one `-` on each side.
    check({
        {"poison error", [&] { return debug(pe); }, "PoisonError { .. }"},
        {"poison error display", [&] { return display(pe); },
         "poisoned lock: another task failed inside"},
        // Fixed error texts pad.
        {"poison error width", [&] { return fmt(format_args<"[{:>43}]">(pe)); },
         "[  poisoned lock: another task failed inside]"},
        {"would block", [&] { return debug(wb); }, "WouldBlock"},
        {"would block display", [&] { return display(wb); },
         "try_lock failed because the operation would block"},
        {"poisoned try", [&] { return debug(poisoned_try); }, "Poisoned(..)"},
        {"poisoned try display", [&] { return display(poisoned_try); },
         "poisoned lock: another task failed inside"},
        {"non-poisoning would block", [&] { return debug(nwb); }, "WouldBlock"},
        {"non-poisoning would block display", [&] { return display(nwb); },
         "try_lock failed because the operation would block"},
        {"non-poisoning would block centred", [&] { return fmt(format_args<"{:-^51}">(nwb)); },
         "-try_lock failed because the operation would block-"},
    });
}

TEST(SyncDebug, ChannelErrors) {
    // Spelled out: `display` would also find the channel module's own text function.
    namespace mpsc = zs::sync::mpsc;
    mpsc::RecvError recv;
    // `Disconnected` reads differently in the two enums: the try form shares the text of
    // `RecvError`, the timeout form has its own. The empty-channel text has 29 characters, so
    // width 30 aligned right adds one space.
    check({
        {"recv", [&] { return fmt(format_args<"{}">(recv)); }, "receiving on a closed channel"},
        {"recv debug", [&] { return fmt(format_args<"{:?}">(recv)); }, "RecvError"},
        {"try empty", [] { return fmt(format_args<"{}">(mpsc::TryRecvError::Empty)); },
         "receiving on an empty channel"},
        {"try closed", [] { return fmt(format_args<"{}">(mpsc::TryRecvError::Disconnected)); },
         "receiving on a closed channel"},
        {"try debug", [] { return fmt(format_args<"{:?}">(mpsc::TryRecvError::Disconnected)); },
         "Disconnected"},
        {"timeout", [] { return fmt(format_args<"{}">(mpsc::RecvTimeoutError::Timeout)); },
         "timed out waiting on channel"},
        {"timeout closed",
         [] { return fmt(format_args<"{}">(mpsc::RecvTimeoutError::Disconnected)); },
         "channel is empty and sending half is closed"},
        {"timeout debug", [] { return fmt(format_args<"{:?}">(mpsc::RecvTimeoutError::Timeout)); },
         "Timeout"},
        {"padded", [] { return fmt(format_args<"[{:>30}]">(mpsc::TryRecvError::Empty)); },
         "[ receiving on an empty channel]"},
    });
}

}  // namespace
