// The system allocator's routing between malloc and posix_memalign, observed
// by interposing posix_memalign: the library reaches libc through the PLT, so
// this executable's definition is the one it calls.
#include "std/src/alloc.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc/src/alloc.hpp"
#include "alloc/src/boxed.hpp"
#include "alloc/src/rc.hpp"
#include "std/src/sys/alloc/unix.hpp"
#include "support/panic.hpp"
#include "support/program.hpp"

namespace {
// State shared between the interposed function and the tests. Assigning {} clears the counters and
// the pending failure, and tests do so right before the call they measure, so that earlier
// allocations are not counted.
struct MemalignSpy {
    int calls = 0;
    size_t last_align = 0;
    bool fail_next = false;
} spy;
}  // namespace

extern "C" int posix_memalign(void** out, size_t align, size_t size) {
    using Fn = int (*)(void**, size_t, size_t);
    // RTLD_NEXT skips this executable's own definition and finds the following one, which avoids
    // endless recursion.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "posix_memalign"));
    ++spy.calls;
    spy.last_align = align;
    // The failure is one-shot: the flag is cleared first, so later calls succeed again. A failed
    // call is still counted, leaves *out untouched and reports through the return value, as
    // posix_memalign does.
    if (spy.fail_next) {
        spy.fail_next = false;
        return ENOMEM;
    }
    return real(out, align, size);
}

namespace {

namespace zs = zelk::std;
namespace za = zelk::alloc::alloc;
using zelk::core::alloc::Layout;

// Unchecked, so callers must pass an alignment that is a power of two.
Layout L(size_t size, size_t align) { return Layout::from_size_align_unchecked(size, align); }

struct RouteCase {
    size_t size, align;
    int memalign_calls;  // 0: served by malloc
    size_t memalign_align;
};

// The rows fit one rule: malloc serves a request when the alignment is at most 16 and no larger
// than the size. So 16/16 goes to malloc, while 8/16 and 64/32 go to posix_memalign. That function
// needs an alignment that is a multiple of the pointer size, which is why 2/4 is passed on with 8
// instead of 4.
TEST(System, RoutesByAlignmentAndSize) {
    const RouteCase cases[] = {
        {32, 16, 0, 0},  {8, 16, 1, 16},        {16, 16, 0, 0}, {1, 1, 0, 0}, {100, 8, 0, 0},
        {64, 32, 1, 32}, {4096, 4096, 1, 4096}, {2, 4, 1, 8},   {1, 2, 1, 8}, {3, 4, 1, 8},
    };
    for (const auto& c : cases) {
        // Zeroed and plain requests must take the same route, so each row runs both ways with a
        // fresh spy.
        for (bool zeroed : {false, true}) {
            spy = {};
            zs::alloc::System sys;
            void* p = zeroed ? sys.alloc_zeroed(L(c.size, c.align)) : sys.alloc(L(c.size, c.align));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.align, 0u);
            EXPECT_EQ(spy.calls, c.memalign_calls) << c.size << "/" << c.align;
            if (c.memalign_calls != 0) {
                EXPECT_EQ(spy.last_align, c.memalign_align);
            }
            if (zeroed) {
                for (size_t i = 0; i < c.size; ++i) ASSERT_EQ(static_cast<char*>(p)[i], 0);
            }
            sys.dealloc(p, L(c.size, c.align));
        }
    }
}

// Shrinks, grows and keeps the size at alignment 64. Every case, even 64 to 64, expects exactly
// one posix_memalign call, because plain realloc promises no such alignment and the data has to
// move to a new aligned block.
TEST(System, OveralignedReallocCopies) {
    const struct { size_t from, to; } cases[] = {{100, 50}, {50, 100}, {64, 64}};
    zs::alloc::System sys;
    for (const auto& c : cases) {
        auto* p = static_cast<unsigned char*>(sys.alloc(L(c.from, 64)));
        ASSERT_NE(p, nullptr);
        // Since 7 is odd, the pattern repeats only after 256 bytes, so all bytes of these blocks
        // differ and a copy from a wrong offset shows up.
        for (size_t i = 0; i < c.from; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
        spy = {};
        auto* q = static_cast<unsigned char*>(sys.realloc(p, L(c.from, 64), c.to));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(spy.calls, 1);
        EXPECT_EQ(spy.last_align, 64u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 0u);
        // Only the smaller of the two sizes is defined after the move: 50 bytes for both 100 to 50
        // and 50 to 100.
        for (size_t i = 0; i < std::min(c.from, c.to); ++i)
            ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << i;
        sys.dealloc(q, L(c.to, 64));
    }
}

// When the new block can't be had, realloc returns null and the caller still owns the old one,
// which is why it is read and then freed with its old layout.
TEST(System, FailedOveralignedReallocKeepsOldBlock) {
    zs::alloc::System sys;
    auto* p = static_cast<unsigned char*>(sys.alloc(L(100, 64)));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xA5, 100);
    spy = {};
    // Set after the first allocation, which would otherwise use up the failure itself.
    spy.fail_next = true;
    EXPECT_EQ(sys.realloc(p, L(100, 64), 200), nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0xA5);
    sys.dealloc(p, L(100, 64));
}

// Alignment 8 with sizes 16 and 4096 stays on the malloc side of the routing rule, so growing must
// not touch posix_memalign.
TEST(System, PlainReallocKeepsContents) {
    zs::alloc::System sys;
    auto* p = static_cast<unsigned char*>(sys.alloc(L(16, 8)));
    std::memcpy(p, "0123456789abcdef", 16);
    spy = {};
    auto* q = static_cast<unsigned char*>(sys.realloc(p, L(16, 8), 4096));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(spy.calls, 0);
    EXPECT_EQ(std::memcmp(q, "0123456789abcdef", 16), 0);
    sys.dealloc(q, L(4096, 8));
}

// These functions take plain numbers instead of a Layout: size then alignment, and for realloc the
// old size, the alignment and the new size. The first request repeats the 8/16 row of the routing
// table. After the realloc the block must be freed with its new size, 64.
TEST(EntryPoints, ForwardToSystemRules) {
    spy = {};
    void* p = zelk::__zelkc::__zelk_alloc(8, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(spy.calls, 1);
    EXPECT_EQ(spy.last_align, 16u);
    p = zelk::__zelkc::__zelk_realloc(p, 8, 16, 64);
    ASSERT_NE(p, nullptr);
    zelk::__zelkc::__zelk_dealloc(p, 64, 16);
    auto* z = static_cast<unsigned char*>(zelk::__zelkc::__zelk_alloc_zeroed(1000, 1));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(z[i], 0);
    zelk::__zelkc::__zelk_dealloc(z, 1000, 1);
}

// An empty request yields the alignment itself as the address, for example 64 for alignment 64.
// That pointer is non-null and aligned but has no memory behind it, so it must not be read, and
// deallocate has to accept it without freeing anything.
TEST(Global, EmptyRequestsNeverReachTheAllocator) {
    for (size_t align : {1, 8, 64, 4096}) {
        spy = {};
        auto r = za::Global::allocate(L(0, align));
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r.value()), align);
        za::Global::deallocate(r.value(), L(0, align));
        EXPECT_EQ(zelk::alloc::boxed::box_new_uninit(L(0, align)), reinterpret_cast<void*>(align));
        EXPECT_EQ(spy.calls, 0);
    }
}

// Walks one block through its life, with each call given the layout that the previous one
// produced. The start is the dangling address 8, so the first grow has no bytes to copy and must
// zero all 24.
TEST(Global, GrowAndShrinkKeepContents) {
    auto r = za::Global::allocate(L(0, 8));
    unsigned char* p = r.value();
    auto g = za::Global::grow_zeroed(p, L(0, 8), L(24, 8));
    ASSERT_TRUE(g.is_ok());
    p = g.value();
    for (int i = 0; i < 24; ++i) ASSERT_EQ(p[i], 0);
    std::memset(p, 'x', 24);
    // Only the bytes from 24 to 3999 are new and must be zero; the 24 already written have to
    // survive.
    g = za::Global::grow_zeroed(p, L(24, 8), L(4000, 8));
    ASSERT_TRUE(g.is_ok());
    p = g.value();
    for (int i = 0; i < 24; ++i) ASSERT_EQ(p[i], 'x');
    for (int i = 24; i < 4000; ++i) ASSERT_EQ(p[i], 0);
    // Moving to a larger alignment goes through a fresh block.
    g = za::Global::grow(p, L(4000, 8), L(5000, 256));
    ASSERT_TRUE(g.is_ok());
    p = g.value();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
    for (int i = 0; i < 24; ++i) ASSERT_EQ(p[i], 'x');
    g = za::Global::shrink(p, L(5000, 256), L(10, 256));
    ASSERT_TRUE(g.is_ok());
    p = g.value();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(p[i], 'x');
    // Shrinking to zero leaves the dangling address 256, so the test has nothing left to release.
    g = za::Global::shrink(p, L(10, 256), L(0, 256));
    ASSERT_TRUE(g.is_ok());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g.value()), 256u);
}

TEST(Global, FailureIsAnError) {
    spy = {};
    spy.fail_next = true;
    // Alignment 64 forces the posix_memalign route, the only one the spy can make fail. The null
    // must come back as an error value and not end the process.
    auto r = za::Global::allocate(L(64, 64));
    EXPECT_TRUE(r.is_err());
}

TEST(Box, HoldsAndDropsValue) {
    // Static because a local class can't use the automatic variables of the function around it.
    static int drops = 0;
    struct Counted {
        int v;
        ~Counted() { ++drops; }
    };
    {
        auto b = zelk::alloc::boxed::Box<Counted>::new_(Counted{42});
        drops = 0;  // the moved-from temporary
        EXPECT_EQ(b->v, 42);
        auto c = std::move(b);
        // Moving empties the source, so b's destructor has nothing to drop and the single counted
        // drop comes from c.
        EXPECT_EQ(b.get(), nullptr);
        EXPECT_EQ(c->v, 42);
    }
    EXPECT_EQ(drops, 1);
}

// A null HOOK stands for the default hook. Taking therefore clears the slot, and taking again
// returns the default's address instead of null. The test expects that no hook was set earlier in
// this process, and it leaves none behind.
TEST(Hook, SetAndTake) {
    auto hook = [](Layout) {};
    EXPECT_EQ(zs::alloc::HOOK.load(), nullptr);
    zs::alloc::set_alloc_error_hook(hook);
    EXPECT_EQ(zs::alloc::HOOK.load(), static_cast<zs::alloc::AllocErrorHook>(hook));
    EXPECT_EQ(zs::alloc::take_alloc_error_hook(), static_cast<zs::alloc::AllocErrorHook>(hook));
    EXPECT_EQ(zs::alloc::HOOK.load(), nullptr);
    EXPECT_EQ(zs::alloc::take_alloc_error_hook(), &zs::alloc::default_alloc_error_hook);
}

// The value starts at 16 rounded up to its alignment, and the total is rounded up to the box's
// alignment, which is at least 8. For 100/64 the value starts at 64 and ends at 164, which rounds
// up to 192; for 1/1 it ends at 17, which rounds up to 24.
TEST(CountedBox, Layouts) {
    const struct {
        size_t size, align, box_size, box_align;
    } cases[] = {
        {0, 1, 16, 8},    {1, 1, 24, 8},   {4, 4, 24, 8},    {8, 8, 24, 8},
        {16, 16, 32, 16}, {1, 32, 64, 32}, {32, 32, 64, 32}, {100, 64, 192, 64},
    };
    for (const auto& c : cases) {
        for (auto f : {zelk::alloc::rc::rc_inner_layout_for_value_layout,
                       zelk::alloc::sync::arcinner_layout_for_value_layout}) {
            Layout l = f(L(c.size, c.align));
            EXPECT_EQ(l.size(), c.box_size) << c.size << "/" << c.align;
            EXPECT_EQ(l.align(), c.box_align) << c.size << "/" << c.align;
        }
    }
}

TEST(CountedBox, OverflowPanics) {
    const size_t limit = size_t{1} << 63;
    // offset 16 + size must stay within 2^63 - 8 for a value aligned to 8.
    Layout ok = zelk::alloc::rc::rc_inner_layout_for_value_layout(L(limit - 8 - 16, 8));
    // The size 2^63 - 24 plus the offset 16 lands exactly on the limit, 2^63 - 8.
    EXPECT_EQ(ok.size(), limit - 8);
    // One byte more gives 2^63 - 7, just over the limit. Alignment 1 keeps the value's own layout
    // valid, so the error comes from adding the counters.
    EXPECT_EQ(zelk_test::panic_message([&] {
                  (void)zelk::alloc::rc::rc_inner_layout_for_value_layout(L(limit - 8 - 15, 1));
              }),
              "called `Result::unwrap()` on an `Err` value: LayoutError");
}

// A replacement allocator loaded with LD_PRELOAD receives the requests that
// the library itself makes (the string that format_inner builds), not
// only those of the program: the entry points stay preemptible inside the
// library while its other functions are bound locally.
TEST(EntryPoints, ReplacedByPreloadedAllocator) {
    zelk_test::ProgramOptions o;
    std::string shim = zelk_test::binary_dir() + "/tests/support/libzelk_alloc_preload.so";
    // Under the emulator a plain LD_PRELOAD would apply to the emulator itself; QEMU_SET_ENV hands
    // the variable to the emulated program instead.
    o.env.push_back((zelk_test::under_emulator() ? "QEMU_SET_ENV=LD_PRELOAD=" : "LD_PRELOAD=") +
                    shim);
    // AddressSanitizer otherwise refuses to start when another library is loaded ahead of its
    // runtime, as the preloaded one is.
    o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    auto r = zelk_test::run_program("replaced_alloc", o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The allocation and any growth happen inside format_inner; the program
    // frees the string.
    std::vector<std::string> lines;
    // Keeps only lines that end in a newline; an unfinished last line would be dropped.
    for (size_t at = 0, nl; (nl = r.err.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(r.err.substr(at, nl - at));
    // The checks below index the first line and the last two, so fewer than three would overlap or
    // run out of range.
    ASSERT_GE(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0].rfind("alloc ", 0), 0u) << r.err;
    // Everything between the first line and the last two must be a realloc. With exactly three
    // lines the loop doesn't run, so growth is allowed but not required.
    for (size_t i = 1; i + 2 < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("realloc ", 0), 0u) << r.err;
    EXPECT_EQ(lines[lines.size() - 2], "formatted") << r.err;
    EXPECT_EQ(lines.back(), "dealloc 200 1") << r.err;
}

}  // namespace
