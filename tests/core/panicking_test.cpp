// The fixed panic messages of the freestanding layer.
#include "core/src/panicking.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/src/cell/mod.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/num/imp/overflow_panic.hpp"
#include "core/src/panicking/panic_const.hpp"
#include "core/src/slice/index.hpp"
#include "support/panic.hpp"

namespace {

namespace zc = zelk::core;
using zc::panicking::AssertKind;

// Pins the exact text of the panics raised by the low-level helpers. A table pairs a closure that
// must panic with its message, and one loop runs them all through panic_message. The inclusive
// range helper is also called with valid bounds, to show what it returns when it does not panic.
// Panics that abort instead of unwinding cannot be caught this way and are checked as death tests.
TEST(FixedPanics, Messages) {
    // Must outlive the loop below: one closure captures it by reference and passes its address on.
    const zelk::core::fmt::Arguments extra = zc::fmt::Arguments::from_str("values differ");
    const struct {
        const char* name;
        // A common type for closures that differ in type, one of which captures.
        std::function<void()> f;
        // Arguments and text may differ in order: the bounds check takes index 5, then length 3,
        // but names the length first. slice_index_fail takes start, end and length, so (6, 7, 5)
        // reports the start although the end is too large as well. For an inclusive range (4, 2)
        // the message says "ends at 3", the end after adding one, while (0, 5) on length 5 names
        // the end as given.
        const char* message;
    } cases[] = {
        {"bounds", [] { zc::panicking::panic_bounds_check(5, 3); },
         "index out of bounds: the len is 3 but the index is 5"},
        {"range end", [] { zc::slice::index::slice_index_fail(2, 8, 5); },
         "range end index 8 out of range for slice of length 5"},
        {"range order", [] { zc::slice::index::slice_index_fail(4, 2, 5); },
         "slice index starts at 4 but ends at 2"},
        {"range start", [] { zc::slice::index::slice_index_fail(6, 7, 5); },
         "range start index 6 out of range for slice of length 5"},
        {"inclusive end", [] { (void)zc::slice::index::range(0, 5, false, 5); },
         "range end index 5 out of range for slice of length 5"},
        {"inclusive order", [] { (void)zc::slice::index::range(4, 2, false, 5); },
         "slice index starts at 4 but ends at 3"},
        {"copy", [] { zc::slice::copy_from_slice_impl::len_mismatch_fail(4, 2); },
         "copy_from_slice: source slice length (2) does not match destination slice length (4)"},
        {"eq", [] { zc::panicking::assert_failed(AssertKind::Eq, 1, 2); },
         "assertion `left == right` failed\n  left: 1\n right: 2"},
        {"ne with message",
         [&] { zc::panicking::assert_failed(AssertKind::Ne, true, true, &extra); },
         "assertion `left != right` failed: values differ\n  left: true\n right: true"},
        {"matches", [] { zc::panicking::assert_matches_failed_(7, "Some(_)"); },
         "assertion `left matches right` failed\n  left: 7\n right: Some(_)"},
        {"add", [] { zc::panicking::panic_const::panic_const_add_overflow(); },
         "attempt to add with overflow"},
        {"rem zero", [] { zc::panicking::panic_const::panic_const_rem_by_zero(); },
         "attempt to calculate the remainder with a divisor of zero"},
        {"gen none", [] { zc::panicking::panic_const::panic_const_gen_fn_none(); },
         "`gen fn` should just keep returning `None` after completion"},
        {"cast", [] { zc::num::imp::overflow_panic::cast_integer(); },
         "attempt to cast integer with overflow"},
        {"sqrt", [] { zc::num::imp::int_sqrt::panic_for_negative_argument(); },
         "argument of integer square root cannot be negative"},
        {"borrowed", [] { zc::cell::panic_already_borrowed(); }, "RefCell already borrowed"},
        {"mut borrowed", [] { zc::cell::panic_already_mutably_borrowed(); },
         "RefCell already mutably borrowed"},
        {"const fmt", [] { zc::panicking::const_panic_fmt(zc::fmt::Arguments::from_str("c")); },
         "c"},
    };
    // A mismatch does not stop the loop, and the name tells which entry failed.
    for (const auto& c : cases) EXPECT_EQ(zelk_test::panic_message(c.f), c.message) << c.name;
}

TEST(FixedPanics, InclusiveRangeInBounds) {
    // Inclusive 1 to 4 becomes half-open 1 to 5. An end equal to the length is still allowed.
    auto r = zc::slice::index::range(1, 4, false, 5);
    EXPECT_EQ(r.start, 1u);
    EXPECT_EQ(r.end, 5u);
    // With the flag set the end is not raised by one: it stays 5, where 6 would lie outside the
    // length.
    auto e = zc::slice::index::range(2, 5, true, 5);
    EXPECT_EQ(e.end, 5u);
}

// These may not unwind: the report is printed, then the process aborts.
TEST(FixedPanicsDeathTest, NonUnwinding) {
    // The statement runs in a child process, so the abort does not end the test program. 0x1003
    // leaves a remainder of 3 when divided by 8. The pattern also requires the closing line about
    // aborting, which must come after the message itself.
    EXPECT_DEATH(zc::panicking::panic_misaligned_pointer_dereference(8, 0x1003),
                 "misaligned pointer dereference: address must be a multiple of 0x8 but is "
                 "0x1003\n.*thread caused non-unwinding panic. aborting.");
    EXPECT_DEATH(zc::panicking::panic_null_pointer_dereference(),
                 "null pointer dereference occurred");
    EXPECT_DEATH(zc::panicking::panic_invalid_enum_construction(0x2a),
                 "trying to construct an enum from an invalid value 0x2a");
}

}  // namespace
