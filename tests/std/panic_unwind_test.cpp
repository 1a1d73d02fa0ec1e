// Panics as unwinder exceptions: raising, landing in clean-ups of compiled and
// C++ frames, catching, and coexisting with C++ exceptions.
#include "panic_unwind/src/gcc.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <setjmp.h>
#include <unwind.h>

#include <cstring>
#include <iostream>
#include <stdexcept>

#include "support/payload.hpp"
#include "support/program.hpp"

namespace {

namespace zc = zelk::__zelkc;
using zelk::core::any::AnyRef;

struct Tracked {
    static inline int live = 0;
    int v;
    explicit Tracked(int x) : v(x) { ++live; }
    Tracked(const Tracked& o) : v(o.v) { ++live; }
    ~Tracked() { --live; }
};

void raise_tracked(void*) {
    zelk_test::TestPayload<Tracked> p{Tracked(42)};
    zc::__zelk_start_panic(p.as_payload());
    ADD_FAILURE() << "__zelk_start_panic returned";
}

// Takes the payload out of a caught exception and checks it is ours.
void expect_tracked_payload(void* exception) {
    ASSERT_NE(exception, nullptr);
    AnyRef cause = zc::__zelk_panic_cleanup(exception);
    Tracked* t = zelk::core::any::downcast<Tracked>(cause);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->v, 42);
    zelk::alloc::boxed::DynBox<zelk::core::any::AnyVTable> owned(cause.data, cause.vtable);
}

TEST(Try, ReturnsNullWhenNothingUnwinds) {
    int ran = 0;
    void* e = zc::__zelk_try([](void* p) { ++*static_cast<int*>(p); }, &ran);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(ran, 1);
}

TEST(Try, CatchesAPanicAndHandsBackThePayload) {
    Tracked::live = 0;
    expect_tracked_payload(zc::__zelk_try(raise_tracked, nullptr));
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Try, PanicRunsCleanupsOfCompiledAndCxxFrames) {
    struct Frames {
        int compiled = 0;
        int cxx = 0;
    } frames;
    auto through_cxx = [](void* p) {
        struct Bump {
            int* n;
            ~Bump() { ++*n; }
        } bump{&static_cast<Frames*>(p)->cxx};
        zelk_test_call_with_cleanup(raise_tracked, nullptr, &static_cast<Frames*>(p)->compiled);
    };
    expect_tracked_payload(zc::__zelk_try(through_cxx, &frames));
    EXPECT_EQ(frames.compiled, 1);
    EXPECT_EQ(frames.cxx, 1);
}

// The library's frames name the library's personality only inside the
// library; this program's own C++ exceptions keep the C++ runtime's, and they
// run the clean-ups of compiled frames on their way.
TEST(CxxExceptions, PassThroughCompiledFramesToTheirCatch) {
    int cleanups = 0;
    bool caught = false;
    try {
        zelk_test_call_with_cleanup([](void*) { throw std::runtime_error("from C++"); }, nullptr,
                                    &cleanups);
    } catch (const std::runtime_error& e) {
        caught = std::string(e.what()) == "from C++";
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(cleanups, 1);
}

extern "C" void* zelk_test_call_with_filter(void (*f)(void*), void* data);

// A filter record claims a raised exception in the search phase.
TEST(Personality, FilterRecordClaimsARaisedPanic) {
    Tracked::live = 0;
    void* e = zelk_test_call_with_filter(raise_tracked, nullptr);
    expect_tracked_payload(e);
    EXPECT_EQ(Tracked::live, 0);
}

// A forced unwind (as thread cancellation does) runs clean-ups but passes
// filter pads by. The stop function ends it before the test's own frame.
namespace forced {
jmp_buf back;
uintptr_t stop_below = 0;
_Unwind_Exception exception;

_Unwind_Reason_Code stop(int, _Unwind_Action actions, _Unwind_Exception_Class, _Unwind_Exception*,
                         _Unwind_Context* context, void*) {
    if ((actions & _UA_END_OF_STACK) != 0 || _Unwind_GetCFA(context) > stop_below) longjmp(back, 1);
    return _URC_NO_REASON;
}

void unwind(void*) {
    std::memset(&exception, 0, sizeof exception);
    exception.exception_class = 0x544553540000464f;  // not ours
    _Unwind_ForcedUnwind(&exception, stop, nullptr);
}

// Kept out of line so that its frame (and CFA) lies between the test and
// the frames being unwound.
[[gnu::noinline]] void* through_filter(int* cleanups) {
    struct Args {
        int* cleanups;
    } args{cleanups};
    return zelk_test_call_with_filter(
        [](void* p) {
            zelk_test_call_with_cleanup(unwind, nullptr, static_cast<Args*>(p)->cleanups);
        },
        &args);
}
}  // namespace forced

TEST(Personality, ForcedUnwindRunsCleanupsAndSkipsFilters) {
    int cleanups = 0;
    volatile bool filter_landed = false;
    // The machine stack's frame, not a local's address: with stack-use-after-
    // return detection the sanitizer keeps locals in frames of its own.
    forced::stop_below = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (setjmp(forced::back) == 0) {
        filter_landed = forced::through_filter(&cleanups) != nullptr;
        ADD_FAILURE() << "the forced unwind came back through the filter frame";
    }
    EXPECT_FALSE(filter_landed);
    EXPECT_EQ(cleanups, 1);
}

// Thread exit is a forced unwind too: through our frames it runs their
// clean-ups and passes the filter by.
TEST(Personality, ThreadExitRunsCleanupsAndSkipsFilters) {
    struct Seen {
        int cleanups = 0;
        bool filter_landed = false;
    } seen;
    pthread_t t;
    ASSERT_EQ(pthread_create(
                  &t, nullptr,
                  [](void* p) -> void* {
                      auto* s = static_cast<Seen*>(p);
                      void* e = zelk_test_call_with_filter(
                          [](void* q) {
                              zelk_test_call_with_cleanup([](void*) { pthread_exit(nullptr); },
                                                          nullptr,
                                                          &static_cast<Seen*>(q)->cleanups);
                          },
                          s);
                      s->filter_landed = e != nullptr;
                      return nullptr;
                  },
                  &seen),
              0);
    ASSERT_EQ(pthread_join(t, nullptr), 0);
    EXPECT_EQ(seen.cleanups, 1);
    EXPECT_FALSE(seen.filter_landed);
}

struct Fatal {
    const char* mode;
    const char* err;
};

TEST(Unwinding, FatalPaths) {
    const Fatal cases[] = {
        {"foreign", "fatal runtime error: Zelk cannot catch foreign exceptions, aborting\n"},
        {"swallowed", "fatal runtime error: Zelk panics must be rethrown, aborting\n"},
        {"uncaught", "fatal runtime error: failed to initiate panic, error 5, aborting\n"},
        {"drop_panics", "fatal runtime error: drop of the panic payload panicked, aborting\n"},
    };
    for (const auto& c : cases) {
        auto r = zelk_test::run_program("unwind", {.args = {c.mode}});
        EXPECT_EQ(r.signal, SIGABRT) << c.mode;
#if defined(__aarch64__)
        // libgcc 12 on AArch64 restores the exception-data registers on its
        // normal return path, so _Unwind_RaiseException hands back its own
        // argument instead of the reason code; only the message's frame holds.
        if (c.mode == std::string("uncaught")) {
            std::cout << "[ NOTE     ] uncaught: reason code not checked on AArch64 (libgcc "
                         "returns its argument)\n";
            EXPECT_EQ(r.err.rfind("fatal runtime error: failed to initiate panic, error ", 0), 0u);
            EXPECT_TRUE(r.err.ends_with(", aborting\n")) << r.err;
            continue;
        }
#endif
        EXPECT_EQ(r.err, c.err) << c.mode;
        EXPECT_EQ(r.out, c.mode == std::string("swallowed") ? "payload dropped\n" : "") << c.mode;
    }
}

// A C++ catch-all that swallows a panic whose payload's drop panics: the drop
// runs once, and its panic ends the process as one that cannot unwind.
TEST(Unwinding, SwallowedPayloadWhoseDropPanics) {
    auto r = zelk_test::run_program("unwind", {.args = {"swallowed_drop_panics"}});
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.out, "payload drop\n");
    const std::string tail =
        "panicked at library/core/src/panicking:225:5:\npanic in a function that cannot "
        "unwind\n";
    EXPECT_NE(r.err.find(tail), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("thread caused non-unwinding panic. aborting.\n")) << r.err;
}

// Start-up runs main under a catcher: the payload is destroyed and the exit
// code is 101.
TEST(Unwinding, PanicInMainExits101) {
    auto r = zelk_test::run_program("unwind", {.args = {"main_panics"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "payload dropped\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
