// Option and Result: value handling, and the panics of unwrapping the wrong side.
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "core/src/cell/lazy.hpp"
#include "core/src/cell/once.hpp"
#include "core/src/option.hpp"
#include "core/src/result.hpp"
#include "support/drop.hpp"
#include "support/panic.hpp"

namespace {

using zelk::Err;
using zelk::None;
using zelk::Ok;
using zelk::Option;
using zelk::Result;
using zelk::Some;

// Checks who owns the value inside Option and Result, and what happens when the wrong side is
// unwrapped. The static live count rises in each constructor and falls in the destructor, so a
// leak or a double drop shows as a wrong number; it is shared between tests, and each test that
// uses it must bring it back to 0. Compile-time checks separate payloads that stay trivial from
// those that own something. The last test hands values whose drop panics to several owners and
// expects one drop each.
struct Tracked {
    static inline int live = 0;
    int v;
    explicit Tracked(int x) : v(x) { ++live; }
    Tracked(const Tracked& o) : v(o.v) { ++live; }
    // A moved-from object still counts until it is destroyed. Declaring this constructor also
    // deletes the assignment operators, so a wrapper cannot replace its value by assigning to it.
    Tracked(Tracked&& o) : v(o.v) { ++live; }
    ~Tracked() { --live; }
};
// Unwrapping the wrong side shows the other side's Debug form.
zelk::core::fmt::Result fmt_debug(const Tracked& t, zelk::core::fmt::Formatter& f) {
    return f.write_fmt(zelk::core::fmt::format_args<"Tracked({})">(t.v));
}

// Plain payloads keep the wrappers trivial to copy and drop, which is what
// lets the C++ ABI return them in registers; an owning payload keeps its
// copy and drop.
template <class T>
constexpr bool trivial_for_calls = std::is_trivially_copy_constructible_v<T>&&
    std::is_trivially_move_constructible_v<T>&& std::is_trivially_destructible_v<T>;
static_assert(trivial_for_calls<Option<int>>);
static_assert(trivial_for_calls<Option<const char*>>);
static_assert(trivial_for_calls<Result<unsigned long, unsigned char>>);
static_assert(trivial_for_calls<Result<void, int>>);
// Tracked has its own copy and destructor, so a wrapper must run them. For Result, one such side
// is enough, whichever it is.
static_assert(!trivial_for_calls<Option<Tracked>>);
static_assert(!trivial_for_calls<Result<int, Tracked>>);
static_assert(!trivial_for_calls<Result<Tracked, int>>);

TEST(Option, OwnsItsValue) {
    {
        Option<Tracked> a = Some(Tracked(5));
        EXPECT_TRUE(a.is_some());
        Option<Tracked> b = a;
        // The temporaries used to build a are gone by now; only the values in a and b remain.
        EXPECT_EQ(Tracked::live, 2);
        Option<Tracked> t = b.take();
        EXPECT_TRUE(b.is_none());
        EXPECT_EQ(t->v, 5);
        // Still two, now in a and t: take must leave no live value behind in b.
        EXPECT_EQ(Tracked::live, 2);
        a = None;
        EXPECT_EQ(Tracked::live, 1);
        EXPECT_EQ(std::move(t).unwrap().v, 5);
        // b has been empty since the take, so the fallback is returned.
        EXPECT_EQ(std::move(b).unwrap_or(Tracked(9)).v, 9);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Result, OwnsItsSide) {
    {
        Result<Tracked, int> ok = Ok(Tracked(1));
        Result<Tracked, int> err = Err(7);
        EXPECT_TRUE(ok.is_ok());
        EXPECT_TRUE(err.is_err());
        EXPECT_EQ(Tracked::live, 1);
        // Copying an error over a success has to destroy the Tracked held in ok, which brings the
        // count from 1 to 0. err itself stays as it was and is used again below.
        ok = err;
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_EQ(std::move(ok).unwrap_err(), 7);
        EXPECT_TRUE(std::move(err).ok().is_none());
    }
    EXPECT_EQ(Tracked::live, 0);
    Result<void, int> unit = Ok();
    EXPECT_TRUE(unit.is_ok());
}

TEST(Option, UnwrapNonePanicsAtCaller) {
    // The line number below is taken as __LINE__ + 1, so the panicking call must stay on the very
    // next line, with nothing put between.
    Option<int> none;
    // The location is the test's own line, passed by the default argument.
    int line = __LINE__ + 1;
    auto c = zelk_test::catch_panic([&] { (void)std::move(none).unwrap(); });
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->message, "called `Option::unwrap()` on a `None` value");
    // The part after the last colon is cut off, which leaves file and line to compare.
    EXPECT_EQ(c->location.substr(0, c->location.rfind(':')),
              std::string(__FILE__) + ":" + std::to_string(line));
    EXPECT_EQ(zelk_test::panic_message([&] { (void)std::move(none).expect("wanted a value"); }),
              "wanted a value");
}

TEST(Result, UnwrapWrongSidePanics) {
    Result<int, int> r = Err(3);
    EXPECT_EQ(zelk_test::panic_message([&] { (void)std::move(r).unwrap(); }),
              "called `Result::unwrap()` on an `Err` value: 3");
    Result<int, int> o = Ok(3);
    EXPECT_EQ(zelk_test::panic_message([&] { (void)std::move(o).unwrap_err(); }),
              "called `Result::unwrap_err()` on an `Ok` value: 3");
    Result<int, int> fine = Ok(4);
    // The text panic_message returns when the closure ends normally, so the success path is
    // checked by the same helper.
    EXPECT_EQ(zelk_test::panic_message([&] { (void)std::move(fine).unwrap(); }), "(no panic)");
}

}  // namespace

namespace {

using zelk_test::PanickyDrop;

// A value whose drop panics is dropped once: the owner lets it go first.
TEST(PanickingDrop, OptionResultAndCellsDropTheirValueOnce) {
    zelk_test::expect_each_value_dropped_once({
        {"Option", [](int* d) { Option<PanickyDrop> o(PanickyDrop(d, true)); }},
        {"Option assigned None",
         [](int* d) {
             // The drop panics during the assignment, and o is still destroyed as the panic leaves
             // the scope. It must already count as empty then, or the value would be dropped
             // again.
             Option<PanickyDrop> o(PanickyDrop(d, true));
             o = zelk::None;
         }},
        {"Option::take",
         [](int* d) {
             // The discarded result of take drops the value at the end of its statement, so o must
             // hold nothing by the time it goes out of scope.
             Option<PanickyDrop> o(PanickyDrop(d, true));
             (void)o.take();
         }},
        {"Result", [](int* d) { Result<PanickyDrop, int> r = zelk::Ok(PanickyDrop(d, true)); }},
        {"Result error",
         [](int* d) { Result<int, PanickyDrop> r = zelk::Err(PanickyDrop(d, true)); }},
        {"OnceCell",
         [](int* d) {
             zelk::core::cell::OnceCell<PanickyDrop> c;
             (void)c.set(PanickyDrop(d, true));
         }},
        {"LazyCell",
         [](int* d) {
             // The value exists only once the closure has run, so the cell must be forced for
             // there to be anything to drop.
             auto f = [d] { return PanickyDrop(d, true); };
             zelk::core::cell::LazyCell<PanickyDrop, decltype(f)> c(f);
             (void)c.force();
         }},
    });
}

}  // namespace
