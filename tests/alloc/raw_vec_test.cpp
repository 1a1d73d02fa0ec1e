// The growth policy and error reporting of the growable buffer, observed at
// the allocation entry points.
#include "alloc/src/raw_vec/mod.hpp"

#include <gtest/gtest.h>

#include "alloc/src/string.hpp"
#include "alloc/src/vec/mod.hpp"
#include "alloc_spy.hpp"

namespace {

namespace rv = zelk::alloc::raw_vec;
using spy::Call;
using zelk::Vec;
using zelk::alloc::collections::TryReserveError;
using zelk::core::alloc::Layout;

constexpr size_t LIMIT = size_t{1} << 63;  // byte sizes stay below LIMIT - align + 1

// Skips validation, so the caller must pass a power of two as alignment and a size that is valid
// for it.
Layout L(size_t size, size_t align) { return Layout::from_size_align_unchecked(size, align); }

// An element of N bytes with alignment 1, used to get past the size at which the minimum capacity
// drops to 1.
template <size_t N>
struct Blob {
    unsigned char bytes[N];
};

TEST(Growth, MinimumCapacityByElementSize) {
    const struct {
        // The sizes sit on both sides of the steps: one byte gives 8 elements, 2 to 1024 bytes
        // give 4, and from 1025 on it is 1.
        size_t elem, min;
    } cases[] = {{1, 8}, {2, 4}, {8, 4}, {1024, 4}, {1025, 1}, {4096, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(rv::min_non_zero_cap(c.elem), c.min) << c.elem;
        auto v = rv::RawVecInner::new_in(8);
        // Growing from capacity 0 makes doubling useless, 2 x 0 = 0, so the minimum decides. The
        // call must therefore agree with min_non_zero_cap.
        v.grow_one(L(c.elem, 1), nullptr);
        EXPECT_EQ(v.capacity(c.elem), c.min) << c.elem;
        // The inner buffer is told the element layout on every call, and the tests that use it
        // directly release its memory by hand with that layout.
        v.deallocate(L(c.elem, 1));
    }
}

// Pushing one at a time: each growth is one request whose size follows
// max(2 x capacity, minimum), realloc once memory is owned.
TEST(Growth, PushSequencesAtTheEntryPoints) {
    {
        spy::start();
        Vec<unsigned char> v;
        std::vector<size_t> caps;
        for (int i = 0; i < 17; ++i) {
            v.push(static_cast<unsigned char>(i));
            // Notes a capacity only when it changes. Blocks fill at 8 and 16 elements, so the
            // ninth and the seventeenth push grow and three values remain.
            if (caps.empty() || caps.back() != v.capacity()) caps.push_back(v.capacity());
        }
        // Stopped while v is still alive, so the expected list ends with the last realloc and has
        // no release.
        auto cs = spy::stop();
        EXPECT_EQ(caps, (std::vector<size_t>{8, 16, 32}));
        EXPECT_EQ(
            cs, (std::vector<Call>{
                    {Call::Alloc, 8, 0, 1}, {Call::Realloc, 16, 8, 1}, {Call::Realloc, 32, 16, 1}}))
            << spy::describe(cs);
    }
    {
        spy::start();
        // Elements above 1024 bytes start at capacity 1, so each of the three pushes has to grow:
        // 1, 2, then 4 elements, or 2048, 4096 and 8192 bytes.
        Vec<Blob<2048>> v;
        std::vector<size_t> caps;
        for (int i = 0; i < 3; ++i) {
            v.push(Blob<2048>{});
            caps.push_back(v.capacity());
        }
        auto cs = spy::stop();
        EXPECT_EQ(caps, (std::vector<size_t>{1, 2, 4}));
        EXPECT_EQ(cs, (std::vector<Call>{{Call::Alloc, 2048, 0, 1},
                                         {Call::Realloc, 4096, 2048, 1},
                                         {Call::Realloc, 8192, 4096, 1}}))
            << spy::describe(cs);
    }
    {
        spy::start();
        // Four-byte elements start at 4 and double at the fifth and ninth push. The log counts
        // bytes, so capacities 4, 8 and 16 appear as 16, 32 and 64.
        Vec<uint32_t> v;
        for (uint32_t i = 0; i < 9; ++i) v.push(i);
        auto cs = spy::stop();
        EXPECT_EQ(v.capacity(), 16u);
        EXPECT_EQ(cs, (std::vector<Call>{{Call::Alloc, 16, 0, 4},
                                         {Call::Realloc, 32, 16, 4},
                                         {Call::Realloc, 64, 32, 4}}))
            << spy::describe(cs);
    }
}

// reserve asks for max(2 x capacity, required, minimum); reserve_exact for
// exactly the requirement. Nothing happens while the spare room suffices.
TEST(Growth, ReserveArithmetic) {
    // With capacity 8 and length 2, six more still fit and nothing changes, but seven need 9 and
    // double it to 16. From a full 8, twenty more need 28, which beats 16. The exact form ignores
    // both doubling and minimum: 3 stays 3, and 8 + 1 gives 9.
    const struct {
        size_t elem, start_cap, len, additional;
        bool exact;
        size_t want_cap;
    } cases[] = {
        {1, 0, 0, 3, false, 8},    {1, 0, 0, 10, false, 10},    {1, 0, 0, 10, true, 10},
        {1, 0, 0, 3, true, 3},     {1, 8, 8, 1, false, 16},     {1, 8, 8, 20, false, 28},
        {1, 8, 2, 6, false, 8},    {1, 8, 2, 7, false, 16},     {1, 8, 8, 1, true, 9},
        {4, 0, 0, 1, false, 4},    {4, 10, 10, 1, false, 20},   {2048, 0, 0, 1, false, 1},
        {2048, 3, 3, 1, false, 6}, {16, 5, 5, 100, false, 105},
    };
    for (const auto& c : cases) {
        Layout elem = L(c.elem, 1);
        auto v = rv::RawVecInner::with_capacity(c.start_cap, rv::AllocInit::Uninitialized, elem);
        // A requested starting capacity is taken literally, even 3, with no rounding up to the
        // minimum; the later figures depend on it.
        ASSERT_EQ(v.capacity(c.elem), c.start_cap);
        if (c.exact)
            v.reserve_exact(c.len, c.additional, elem, nullptr);
        else
            v.reserve(c.len, c.additional, elem, nullptr);
        EXPECT_EQ(v.capacity(c.elem), c.want_cap)
            << c.elem << " " << c.start_cap << " " << c.len << " +" << c.additional;
        v.deallocate(elem);
    }
}

TEST(Growth, ReserveWithEnoughRoomAllocatesNothing) {
    Vec<int> v = Vec<int>::with_capacity(10);
    for (int i = 0; i < 4; ++i) v.push(i);
    spy::start();
    // Length 4 in capacity 10 leaves room for exactly six, so this is the largest request that
    // must not allocate, tried through all four entry points.
    v.reserve(6);
    v.reserve_exact(6);
    EXPECT_TRUE(v.try_reserve(6).is_ok());
    EXPECT_TRUE(v.try_reserve_exact(6).is_ok());
    EXPECT_TRUE(spy::stop().empty());
    EXPECT_EQ(v.capacity(), 10u);
}

TEST(Growth, AlignmentTravelsWithEveryRequest) {
    // The alignment also rounds the size up to 64 bytes, so four elements take 256 bytes and the
    // five left after shrinking take 320.
    struct alignas(64) Wide {
        char c;
    };
    spy::start();
    {
        Vec<Wide> v;
        for (int i = 0; i < 5; ++i) v.push(Wide{});
        EXPECT_EQ(reinterpret_cast<uintptr_t>(v.as_ptr()) % 64, 0u);
        v.shrink_to_fit();
    }
    auto cs = spy::stop();
    EXPECT_EQ(cs, (std::vector<Call>{{Call::Alloc, 256, 0, 64},
                                     {Call::Realloc, 512, 256, 64},
                                     {Call::Realloc, 320, 512, 64},
                                     {Call::Dealloc, 0, 320, 64}}))
        << spy::describe(cs);
}

// Byte sizes above 2^63 - align are capacity overflow; just below, the
// request reaches the allocator (which refuses here by injection).
TEST(Errors, LayoutLimitBoundary) {
    const struct { size_t elem, align; } elems[] = {{1, 1}, {8, 8}, {24, 8}, {64, 64}, {3, 1}};
    for (const auto& e : elems) {
        // The most elements whose total stays within 2^63 - align, rounded down. For 8-byte
        // elements aligned to 8 it is 2^60 - 1; one more would make 2^63 bytes, above the limit of
        // 2^63 - 8.
        size_t max_cap = (LIMIT - e.align) / e.elem;
        for (bool exact : {false, true}) {
            auto v = rv::RawVecInner::new_in(e.align);
            Layout elem = L(e.elem, e.align);
            spy::start();
            // Zero makes the very next request fail, so the enormous size is recorded but never
            // really served.
            spy::fail_in = 0;
            auto ok_size = exact ? v.try_reserve_exact(0, max_cap, elem, nullptr)
                                 : v.try_reserve(0, max_cap, elem, nullptr);
            auto cs = spy::stop();
            ASSERT_TRUE(ok_size.is_err());
            // The error carries the layout that was refused, which shows that the size was
            // computed in full and not cut down.
            EXPECT_EQ(ok_size.error(), TryReserveError::alloc_error(L(max_cap * e.elem, e.align)));
            EXPECT_EQ(cs.size(), 1u);
            // One element more is turned down by the size check, so the error is now capacity
            // overflow and carries no layout.
            auto over = exact ? v.try_reserve_exact(0, max_cap + 1, elem, nullptr)
                              : v.try_reserve(0, max_cap + 1, elem, nullptr);
            ASSERT_TRUE(over.is_err());
            EXPECT_EQ(over.error(), TryReserveError::capacity_overflow());
            EXPECT_EQ(v.capacity(e.elem), 0u);
        }
    }
}

TEST(Errors, CountOverflowIsCapacityOverflow) {
    Vec<unsigned char> v;
    // The length must be at least 1 here: 1 + SIZE_MAX wraps to 0, and an unchecked sum would look
    // as if the room sufficed.
    v.push(1);
    auto r = v.try_reserve(SIZE_MAX);
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(r.error().is_capacity_overflow());
    r = v.try_reserve_exact(SIZE_MAX);
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(r.error().is_capacity_overflow());
    EXPECT_EQ(v.len(), 1u);
    EXPECT_EQ(v[0], 1);
}

TEST(Errors, FailedGrowthLeavesTheBufferAlone) {
    Vec<uint64_t> v;
    for (uint64_t i = 0; i < 4; ++i) v.push(i * 3);
    const uint64_t* before = v.as_ptr();
    spy::start();
    spy::fail_in = 0;
    // Four elements are held and 100 more are wanted, so 104 is asked for, since doubling gives
    // only 8. That is 832 bytes in place of the 32 owned.
    auto r = v.try_reserve(100);
    auto cs = spy::stop();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error(), TryReserveError::alloc_error(L(104 * 8, 8)));
    EXPECT_EQ(cs, (std::vector<Call>{{Call::Realloc, 104 * 8, 32, 8}}));
    // The refused realloc must leave address, capacity and contents as they were, so the vector
    // remains usable after the error.
    EXPECT_EQ(v.as_ptr(), before);
    EXPECT_EQ(v.capacity(), 4u);
    for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(v[i], i * 3);
}

TEST(Errors, Texts) {
    EXPECT_EQ(TryReserveError::capacity_overflow().text(),
              zelk::Str("memory allocation failed because the computed capacity exceeded the "
                        "collection's maximum"));
    EXPECT_EQ(TryReserveError::alloc_error(L(8, 8)).text(),
              zelk::Str("memory allocation failed because the memory allocator returned an error"));
    // The full text has to equal the common head followed by the reason, so a change to one of the
    // three strings needs a matching change in the others.
    for (auto e : {TryReserveError::capacity_overflow(), TryReserveError::alloc_error(L(1, 1))}) {
        std::string joined(TryReserveError::HEAD.ptr, TryReserveError::HEAD.len);
        joined.append(e.reason().ptr, e.reason().len);
        EXPECT_EQ(joined, std::string(e.text().ptr, e.text().len));
    }
    auto e = TryReserveError::alloc_error(L(40, 16));
    EXPECT_EQ(e.kind(), TryReserveError::Kind::AllocError);
    EXPECT_EQ(e.layout(), L(40, 16));
    EXPECT_EQ(TryReserveError::capacity_overflow().kind(), TryReserveError::Kind::CapacityOverflow);
}

TEST(AllocateIn, ZeroedAndEmpty) {
    spy::start();
    // The capacity counts elements: 100 of 4 bytes become one zeroed request for 400 bytes.
    auto r = rv::RawVecInner::try_allocate_in(100, rv::AllocInit::Zeroed, L(4, 4));
    auto empty = rv::RawVecInner::try_allocate_in(0, rv::AllocInit::Uninitialized, L(4, 4));
    auto cs = spy::stop();
    ASSERT_TRUE(r.is_ok());
    ASSERT_TRUE(empty.is_ok());
    EXPECT_EQ(cs, (std::vector<Call>{{Call::AllocZeroed, 400, 0, 4}}));
    for (int i = 0; i < 400; ++i) ASSERT_EQ(r.value().ptr()[i], 0);
    // Without memory the pointer holds the alignment as its address. It is aligned and not null,
    // but there is nothing behind it to read.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(empty.value().ptr()), 4u);
    r.value().deallocate(L(4, 4));
    spy::start();
    spy::fail_in = 0;
    auto failed = rv::RawVecInner::try_allocate_in(10, rv::AllocInit::Uninitialized, L(8, 8));
    spy::stop();
    ASSERT_TRUE(failed.is_err());
    EXPECT_EQ(failed.error(), TryReserveError::alloc_error(L(80, 8)));
    // LIMIT / 8 elements of 8 bytes come to 2^63 bytes, beyond 2^63 - 8, so this ends as overflow
    // and not as an allocator error.
    auto over = rv::RawVecInner::try_allocate_in(LIMIT / 8, rv::AllocInit::Uninitialized, L(8, 8));
    ASSERT_TRUE(over.is_err());
    EXPECT_TRUE(over.error().is_capacity_overflow());
}

// Zero-size elements: unbounded capacity, no memory, and growing means the
// count overflowed.
TEST(ZeroSize, NeverAllocates) {
    Layout zst = L(0, 8);
    spy::start();
    auto v = rv::RawVecInner::with_capacity(1000, rv::AllocInit::Uninitialized, zst);
    // The requested 1000 has no effect: elements without size always fit, so the capacity is
    // reported as the largest count.
    EXPECT_EQ(v.capacity(0), SIZE_MAX);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.ptr()), 8u);
    v.reserve(5, 1000, zst, nullptr);
    // A count of SIZE_MAX is still accepted, because adding 0 does not overflow; the next call
    // adds 1 and does.
    EXPECT_TRUE(v.try_reserve(SIZE_MAX, 0, zst, nullptr).is_ok());
    auto r = v.try_reserve(SIZE_MAX, 1, zst, nullptr);
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(r.error().is_capacity_overflow());
    // Growing directly fails even at length 0. The capacity is already at its maximum, so there is
    // no larger one to move to.
    r = v.grow_amortized(0, 1, zst, nullptr);
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(r.error().is_capacity_overflow());
    EXPECT_TRUE(v.shrink(0, 0, zst, nullptr).is_ok());
    v.deallocate(zst);
    EXPECT_TRUE(spy::stop().empty());
}

TEST(Shrink, ToExactSizeOrFree) {
    Layout elem = L(4, 4);
    spy::start();
    auto v = rv::RawVecInner::with_capacity(16, rv::AllocInit::Uninitialized, elem);
    // Five elements of 4 bytes need 20, so the 64-byte block is reallocated down to that.
    v.shrink_to_fit(5, 5, elem, nullptr);
    EXPECT_EQ(v.capacity(4), 5u);
    // Shrinking to nothing frees the block at once instead of reallocating to size 0, and the
    // pointer goes back to the bare alignment.
    v.shrink_to_fit(0, 0, elem, nullptr);
    EXPECT_EQ(v.capacity(4), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.ptr()), 4u);
    // Nothing is owned any more, so this call must not free again; the log expects a single
    // release.
    v.deallocate(elem);
    auto cs = spy::stop();
    EXPECT_EQ(cs,
              (std::vector<Call>{
                  {Call::Alloc, 64, 0, 4}, {Call::Realloc, 20, 64, 4}, {Call::Dealloc, 0, 20, 4}}))
        << spy::describe(cs);
}

TEST(Shrink, FailureIsReportedAndKeepsTheBlock) {
    Layout elem = L(1, 1);
    auto v = rv::RawVecInner::with_capacity(64, rv::AllocInit::Zeroed, elem);
    spy::start();
    spy::fail_in = 0;
    // shrink returns the refusal as an error. The old block is still owned, and all 64 bytes are
    // checked, not merely the 10 that were to be kept.
    auto r = v.shrink(10, 10, elem, nullptr);
    spy::stop();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error(), TryReserveError::alloc_error(L(10, 1)));
    EXPECT_EQ(v.capacity(1), 64u);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(v.ptr()[i], 0);
    v.deallocate(elem);
}

using RawVecDeathTest = ::testing::Test;

TEST_F(RawVecDeathTest, ReserveOverflowPanics) {
    // The panic is located in the library's own source.
    const char* where =
        "panicked at library/alloc/src/raw_vec/mod.cpp:[0-9]+:[0-9]+:\ncapacity overflow\n";
    // The statement runs in a child process and its error output is matched against the pattern. A
    // String needs alignment 1, so its limit is 2^63 - 1 bytes and LIMIT is the first size beyond
    // it.
    EXPECT_DEATH(
        {
            zelk::String s;
            s.reserve(LIMIT);
        },
        where);
    // Here the count overflows before any size is computed, since one element is already present.
    EXPECT_DEATH(
        {
            Vec<uint64_t> v;
            v.push(1);
            v.reserve(SIZE_MAX);
        },
        where);
    // The exact form has the same limit: LIMIT / 4 elements of 4 bytes make 2^63 bytes.
    EXPECT_DEATH(
        {
            Vec<uint32_t> v;
            v.reserve_exact(LIMIT / 4);
        },
        where);
    EXPECT_DEATH({ auto v = Vec<uint64_t>::with_capacity(LIMIT / 8); }, where);
    // For elements without size, any growth is an overflow, so the very first grow_one panics.
    EXPECT_DEATH(rv::RawVecInner::new_in(1).grow_one(L(0, 1), nullptr), where);
}

TEST_F(RawVecDeathTest, AllocationFailureTakesTheOutOfMemoryPath) {
    // The failure is armed inside the statement, so it takes effect in the child and does not
    // reach later tests. The message gives bytes: 100 elements of 8. Its ^ demands that the output
    // starts there, with no panic line before it.
    EXPECT_DEATH(
        {
            Vec<uint64_t> v;
            spy::fail_in = 0;
            v.reserve(100);
        },
        "^memory allocation of 800 bytes failed\n");
    // Eight pushes fill the minimum capacity, and the failure is armed only then, because the
    // first push has to allocate successfully. The ninth push asks for double, 16 bytes.
    EXPECT_DEATH(
        {
            Vec<char> v;
            for (int i = 0; i < 8; ++i) v.push('x');
            spy::fail_in = 0;
            v.push('y');
        },
        "^memory allocation of 16 bytes failed\n");
}

}  // namespace
