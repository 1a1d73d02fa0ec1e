// The C-string helper: the stack path up to 383 bytes, the heap path above,
// the NUL error on both without running the action, and the action's own
// result passed through.
#include "std/src/sys/helpers/small_c_string.hpp"

#include <gtest/gtest.h>

#include <string>

#include "alloc/alloc_spy.hpp"
#include "core/format_to_string.hpp"

namespace {

namespace zs = zelk::std;
using zelk::Slice;
using zelk::u8;
using zelk::core::ffi::CStr;
using zelk::core::fmt::format_args;

// Runs the helper on strings whose lengths straddle the point where it starts to allocate. The
// action passed in records what it was given, while the allocator spy shows which path was taken
// and that nothing is left behind. Assertions come after the spy is stopped, so that only the
// helper's own allocations are recorded.
Slice<const u8> bytes(const std::string& s) {
    return {reinterpret_cast<const u8*>(s.data()), s.size()};
}

TEST(RunWithCstr, StackUpTo383BytesHeapFrom384) {
    for (size_t len : {0u, 1u, 382u, 383u, 384u, 385u, 5000u}) {
        SCOPED_TRACE(len);
        std::string s(len, 'p');
        size_t seen = 0;
        bool terminated = false;
        spy::start();
        auto r = zs::sys::run_with_cstr(bytes(s), [&](CStr c) -> zs::io::Result<size_t> {
            seen = c.count_bytes();
            // Read inside the action, because the heap copy is already freed when run_with_cstr
            // returns.
            terminated = c.as_ptr()[len] == 0;
            return zelk::Ok(len * 2);
        });
        auto calls = spy::stop();
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(r.value(), len * 2);
        EXPECT_EQ(seen, len);
        EXPECT_TRUE(terminated);
        // The terminator takes one byte more: 383 bytes need 384 and stay on the stack, while 384
        // need 385 and go to the heap.
        if (len < 384) {
            EXPECT_TRUE(calls.empty()) << spy::describe(calls);
        } else {
            ASSERT_EQ(calls.size(), 2u) << spy::describe(calls);
            EXPECT_EQ(calls[0], (spy::Call{spy::Call::Alloc, len + 1, 0, 1}));
            EXPECT_EQ(calls[1], (spy::Call{spy::Call::Dealloc, 0, len + 1, 1}));
            EXPECT_EQ(spy::last_freed_first_byte, 0);  // cleared before it was freed
        }
    }
}

TEST(RunWithCstr, InteriorNulIsTheConstantErrorOnBothPaths) {
    for (size_t len : {1u, 383u, 384u, 1000u}) {
        // First, middle and last byte; for length 1 all three are position 0.
        for (size_t at : {size_t{0}, len / 2, len - 1}) {
            SCOPED_TRACE(testing::Message() << len << " bytes, NUL at " << at);
            std::string s(len, 'q');
            s[at] = '\0';
            bool ran = false;
            // On the heap path the copy must be freed even though the action is skipped, so the
            // number of live blocks has to come back to this value.
            long before = spy::live_blocks;
            auto r = zs::sys::run_with_cstr(bytes(s), [&](CStr) -> zs::io::Result<void> {
                ran = true;
                return zelk::Ok();
            });
            EXPECT_EQ(spy::live_blocks, before);
            EXPECT_FALSE(ran);
            ASSERT_TRUE(r.is_err());
            EXPECT_EQ(r.error().kind(), zs::io::ErrorKind::InvalidInput);
            EXPECT_EQ(r.error().tag(), zs::io::error::repr_bitpacked::TAG_SIMPLE_MESSAGE);
            EXPECT_EQ(zelk_test::format(format_args<"{}">(r.error())),
                      "file name contained an unexpected NUL byte");
        }
    }
}

TEST(RunWithCstr, TheActionsErrorComesThrough) {
    auto r = zs::sys::run_with_cstr(
        zelk::std::ffi::os_str::OsStr("x"),
        [](CStr) -> zs::io::Result<int> { return zelk::Err(zs::io::Error::from_raw_os_error(2)); });
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().raw_os_error().unwrap(), 2);
}

}  // namespace
