// The channels' waiting context: its initial state, selection races, packet
// hand-over, waiting with and without a deadline, and the per-thread cache.
#include "std/src/sync/mpmc/context.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

#include "std/src/sync/mpmc/waker.hpp"
#include "std/src/thread/current.hpp"

namespace {

namespace mpmc = zelk::std::sync::mpmc;
using mpmc::context::Context;
using mpmc::select::Selected;
using zelk::std::time::Instant;
using Duration = zelk::core::time::Duration;

TEST(Context, StartsWaitingForTheCurrentThread) {
    Context cx = Context::new_();
    EXPECT_EQ(cx.selected(), Selected::waiting());
    EXPECT_EQ(cx.packet(), nullptr);
    EXPECT_EQ(cx.thread_id(), mpmc::waker::current_thread_id());
    EXPECT_EQ(cx.thread().id(), zelk::std::thread::current::current().id());
    size_t other = 0;
    // The join orders the write to `other` before the comparison below, so a plain variable is
    // enough.
    std::thread([&] { other = mpmc::waker::current_thread_id(); }).join();
    EXPECT_NE(other, cx.thread_id());
}

TEST(Context, FirstSelectionWinsUntilReset) {
    Context cx = Context::new_();
    int packet = 0;
    EXPECT_TRUE(cx.try_select(Selected::operation(0x1000)).is_ok());
    auto second = cx.try_select(Selected::disconnected());
    ASSERT_TRUE(second.is_err());
    // The loser gets back the selection that already stands, not the one it tried to make.
    EXPECT_EQ(second.error(), Selected::operation(0x1000));
    cx.store_packet(nullptr);  // ignored
    EXPECT_EQ(cx.packet(), nullptr);
    cx.store_packet(&packet);
    EXPECT_EQ(cx.packet(), &packet);
    // Clears the packet as well as the selection, so nothing from one operation leaks into the
    // next.
    cx.reset();
    EXPECT_EQ(cx.selected(), Selected::waiting());
    EXPECT_EQ(cx.packet(), nullptr);
}

TEST(Context, RacingSelectorsAgreeOnOneWinner) {
    // One round may happen to run the threads one after another, so the race is repeated, each
    // time on a fresh context that is still waiting.
    for (int round = 0; round < 50; ++round) {
        Context cx = Context::new_();
        std::atomic<int> winners{0};
        std::vector<std::thread> ts;
        for (size_t t = 0; t < 4; ++t)
            ts.emplace_back([&, t] {
                // Each thread offers a different operation, 0x100 to 0x103. `t` is captured by
                // value because the loop goes on changing it.
                if (cx.try_select(Selected::operation(0x100 + t)).is_ok()) ++winners;
            });
        for (auto& th : ts) th.join();
        EXPECT_EQ(winners.load(), 1);
        EXPECT_TRUE(cx.selected().is_operation());
    }
}

TEST(Context, WaitReturnsTheSelectionMadeByAnotherThread) {
    Context cx = Context::new_();
    // The copy shares its state with `cx`: a selection made through it is what the wait below
    // returns.
    std::thread sel([cx]() mutable {
        // Makes it likely that the main thread is already parked. The result does not depend on
        // it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(cx.try_select(Selected::operation(0x2000)).is_ok());
        // The selection has to come before the wake-up, or the waiter could wake and find nothing
        // selected.
        cx.unpark();
    });
    EXPECT_EQ(cx.wait_until(zelk::None), Selected::operation(0x2000));
    sel.join();
}

TEST(Context, PastTheDeadlineItAbortsItself) {
    Context cx = Context::new_();
    Instant start = Instant::now();
    EXPECT_EQ(cx.wait_until(zelk::Some(start + Duration::from_millis(30))), Selected::aborted());
    // Only the lower bound is checked, since a busy machine may wake the thread much later than
    // the deadline.
    EXPECT_GE(start.elapsed().as_millis(), 30u);
    EXPECT_EQ(cx.selected(), Selected::aborted());
    // A selection made before the deadline wins over the abort.
    Context won = Context::new_();
    ASSERT_TRUE(won.try_select(Selected::disconnected()).is_ok());
    // The deadline has already come when this wait starts, and the earlier selection is still what
    // it returns.
    EXPECT_EQ(won.wait_until(zelk::Some(Instant::now())), Selected::disconnected());
}

TEST(Context, WithReusesTheThreadsContextResetEachTime) {
    // The context is left with a selection so that the next `with` has something to reset. The
    // returned copy keeps its state alive, so the pointer comparisons below cannot be fooled by a
    // reused address.
    Context first = Context::with([](const Context& cx) {
        EXPECT_EQ(cx.selected(), Selected::waiting());
        (void)cx.try_select(Selected::aborted());
        return cx;
    });
    Context::with([&](const Context& cx) {
        EXPECT_TRUE(Context::ptr_eq(cx, first));
        EXPECT_EQ(cx.selected(), Selected::waiting());
        // A nested use gets a context of its own.
        Context::with([&](const Context& inner) { EXPECT_FALSE(Context::ptr_eq(inner, cx)); });
    });
    std::thread([&] {
        Context::with([&](const Context& cx) { EXPECT_FALSE(Context::ptr_eq(cx, first)); });
    }).join();
}

// After the thread's handle slot is destroyed (the library's clean-up at
// thread exit), a new context gets an unnamed handle with the same identifier.
struct LateContext {
    pthread_key_t key;
    uint64_t id = 0;
    // Counts the destructor passes in which the slot was still there. Passes one to three ask for
    // another; the fourth gives up and leaves `checked` false.
    int rounds = 0;
    bool checked = false, same_id = false, unnamed = false, own_thread_id = false;
};
LateContext late;

// Runs as a pthread key destructor on the exiting thread. The key's value is cleared before each
// call, so it must be set again to get another pass. The findings are stored in `late` and checked
// by the test after the join.
void late_context(void*) {
    namespace cur = zelk::std::thread::current;
    if (cur::slot() != cur::DESTROYED) {
        // The library's clean-up has not run yet: ask to be called again.
        if (++late.rounds < 4) pthread_setspecific(late.key, &late);
        return;
    }
    Context cx = Context::new_();
    late.checked = true;
    late.same_id = cx.thread().id().as_u64() == late.id;
    late.unnamed = cx.thread().name().is_none();
    late.own_thread_id = cx.thread_id() == mpmc::waker::current_thread_id();
}

TEST(Context, AfterTheHandleSlotIsDestroyedTheHandleIsUnnamed) {
    ASSERT_EQ(pthread_key_create(&late.key, late_context), 0);
    std::thread([] {
        // Noted while the thread still has its normal handle, for comparison with the one made
        // during exit.
        late.id = zelk::std::thread::current::current().id().as_u64();
        // A key's destructor is called only for a non-null value, so this is what arranges the
        // late call.
        pthread_setspecific(late.key, &late);
    }).join();
    // Deleting a key runs no destructors, so this has to wait until the thread has exited.
    pthread_key_delete(late.key);
    // Without this the other flags would mean nothing: they are set only if the destructor saw the
    // destroyed slot.
    ASSERT_TRUE(late.checked);
    EXPECT_TRUE(late.same_id);
    EXPECT_TRUE(late.unnamed);
    EXPECT_TRUE(late.own_thread_id);
}

}  // namespace
