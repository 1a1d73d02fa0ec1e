// Owners whose drop runs a value's drop: a drop that panics runs once, the
// owner is empty by then, and every block is freed on the way out.
#include "alloc/src/boxed.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "alloc/src/sync.hpp"
#include "alloc/src/vec/mod.hpp"
#include "alloc_spy.hpp"
#include "support/drop.hpp"
#include "support/panic.hpp"
#include "support/program.hpp"

namespace {

namespace zb = zelk::alloc::boxed;
using zelk::alloc::sync::Arc;
using zelk::alloc::vec::Vec;
using zelk_test::PanickyDrop;

// One owner to build and drop under `catch_panic`. Each row marks exactly one of its values to
// panic, so one panic per row is expected.
struct Case {
    const char* owner;
    // Builds the owner with values that count into `drops` and drops it.
    std::function<void(int* drops)> drop;
    // The total of drops expected once the owner is gone, equal to the number of values built: the
    // moved-from temporaries passed to `push` and `new_` must not add to it.
    int values;
};

TEST(PanickingDrop, EachValueDropsOnceAndNothingLeaks) {
    const Case cases[] = {
        {"Box", [](int* d) { auto b = zb::Box<PanickyDrop>::new_(PanickyDrop(d, true)); }, 1},
        {"DynBox",
         [](int* d) {
             auto b = zb::DynBox<zelk::core::any::AnyVTable>::new_(
                 PanickyDrop(d, true), &zelk::core::any::ANY_VTABLE_FOR<PanickyDrop>);
         },
         1},
        {"Box<[T]>",
         [](int* d) {
             Vec<PanickyDrop> v;
             v.push(PanickyDrop(d, false));
             v.push(PanickyDrop(d, true));
             v.push(PanickyDrop(d, false));
             auto b = std::move(v).into_boxed_slice();
         },
         3},
        {"Vec, first drop panics",
         [](int* d) {
             Vec<PanickyDrop> v;
             v.push(PanickyDrop(d, true));
             v.push(PanickyDrop(d, false));
             v.push(PanickyDrop(d, false));
         },
         3},
        {"Vec::truncate",
         [](int* d) {
             Vec<PanickyDrop> v;
             v.push(PanickyDrop(d, false));
             v.push(PanickyDrop(d, true));
             v.push(PanickyDrop(d, false));
             // Drops the second and third values, and the second panics. The first goes later,
             // when the unwinding destroys v, which brings the count to 3.
             v.truncate(1);
         },
         3},
        {"Vec::drain, an element left in the drain",
         [](int* d) {
             Vec<PanickyDrop> v;
             // Value 1 panics. The drain covers values 1 and 2 and is destroyed before v, being
             // declared later, so the count reaches 4 only if 0 and the tail value 3 are dropped
             // through v.
             for (int i = 0; i < 4; ++i) v.push(PanickyDrop(d, i == 1));
             auto drain = v.drain(1, 3);
         },
         4},
        {"Arc",
         [](int* d) {
             auto a = Arc<PanickyDrop>::new_(PanickyDrop(d, true));
             // b is destroyed first and only gives up its share; the value drops, and panics, with
             // a.
             auto b = a;
         },
         1},
        {"Arc with a Weak left",
         [](int* d) {
             // Declared outside the inner block, so the value drops while w still holds the
             // allocation, which can be freed only once the unwinding reaches w.
             zelk::alloc::sync::Weak<PanickyDrop> w;
             {
                 auto a = Arc<PanickyDrop>::new_(PanickyDrop(d, true));
                 w = Arc<PanickyDrop>::downgrade(a);
             }
         },
         1},
    };
    for (const auto& c : cases) {
        long blocks = spy::live_blocks;
        int drops = 0;
        auto caught = zelk_test::catch_panic([&] { c.drop(&drops); });
        ASSERT_TRUE(caught.has_value()) << c.owner;
        EXPECT_EQ(caught->message, "drop panicked") << c.owner;
        EXPECT_EQ(drops, c.values) << c.owner;
        EXPECT_EQ(spy::live_blocks, blocks) << c.owner;
    }
}

TEST(PanickingDrop, DrainPutsTheTailBack) {
    int drops = 0;
    Vec<PanickyDrop> v;
    for (int i = 0; i < 5; ++i) v.push(PanickyDrop(&drops, i == 1));
    auto caught = zelk_test::catch_panic([&] { auto drain = v.drain(1, 3); });
    ASSERT_TRUE(caught.has_value());
    // The drain drops values 1 and 2, the first of them panicking. Values 3 and 4 move down behind
    // 0, which leaves 3 in v for `clear` to bring the count to 5.
    EXPECT_EQ(drops, 2);
    EXPECT_EQ(v.len(), 3u);
    v.clear();
    EXPECT_EQ(drops, 5);
}

// A second drop that panics while the first one unwinds cannot unwind: the
// process ends with the report of a panic in a destructor during cleanup.
TEST(PanickingDrop, SecondPanicInOneVecAborts) {
    // Runs as a separate program, because the abort would otherwise end the test executable
    // itself.
    auto r = zelk_test::run_program("unwind", {.args = {"vec_drops_panic_twice"}});
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.err.find("panicked at library/core/src/panicking:233:5:\npanic in a destructor "
                         "during cleanup\nthread caused non-unwinding panic. aborting.\n"),
              std::string::npos)
        << r.err;
    // Both drops reported their panic first.
    size_t first = r.err.find("drop panicked\n");
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("drop panicked\n", first + 1), std::string::npos) << r.err;
}

}  // namespace
