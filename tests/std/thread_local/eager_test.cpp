// Thread-local values with destructors: registration on first use, order of
// destruction, access during destruction, and the fallback list.
#include "std/src/sys/thread_local/native/eager.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "std/src/sys/thread_local/guard/key.hpp"
#include "std/src/thread/local.hpp"

namespace {

namespace zs = zelk::std;
namespace eager = zs::sys::thread_local_::native::eager;
namespace dtors = zs::sys::thread_local_::destructors::linux_like;
using zs::thread::local::LocalKey;

// Destructors log from the thread under test while the test body reads from its own thread, so
// each access to the list takes this lock.
std::mutex log_mutex;
std::vector<std::string> events;
void log(std::string s) {
    std::lock_guard<std::mutex> g(log_mutex);
    events.push_back(std::move(s));
}
// Empties the list as it reads it. Entries a test leaves behind would show up in the next test's
// comparison.
std::vector<std::string> take_log() {
    std::lock_guard<std::mutex> g(log_mutex);
    return std::exchange(events, {});
}

struct Named {
    char name;
    int uses;
};

// Declared ahead because each storage takes its destructor as a template argument, while drop_a
// needs the keys built on those storages.
void drop_a(Named& v);
void drop_b(Named& v);
void drop_c(Named& v);

// Every thread gets its own copy, so uses starts at 0 in each run_thread call.
constinit thread_local eager::Storage<Named, drop_a> A{Named{'A', 0}};
constinit thread_local eager::Storage<Named, drop_b> B{Named{'B', 0}};
constinit thread_local eager::Storage<Named, drop_c> C{Named{'C', 0}};
// The key holds a function, not an address, because the address of A differs from thread to
// thread.
constexpr LocalKey<Named> A_KEY{[] { return A.get(); }};
constexpr LocalKey<Named> C_KEY{[] { return C.get(); }};

// Set by a test to make A's destructor do more.
bool a_touches_itself = false;
// Plain bools are enough: tests set them before the thread is created and reset them after it is
// joined.
bool a_uses_c = false;

void drop_a(Named& v) {
    log(std::string("drop A uses=") + std::to_string(v.uses));
    if (a_touches_itself) {
        // A already counts as destroyed while its destructor runs, so try_with yields an error
        // here, though v can still be read.
        auto r = A_KEY.try_with([](Named& n) { return n.uses; });
        log(r.is_err() ? "A sees itself destroyed" : "A sees itself alive");
    }
    // First use during destruction registers C, which is destroyed after.
    if (a_uses_c) C_KEY.with([](Named& n) { n.uses += 1; });
}
void drop_b(Named& v) { log(std::string("drop B uses=") + std::to_string(v.uses)); }
void drop_c(Named& v) { log(std::string("drop C uses=") + std::to_string(v.uses)); }

// Runs body on a fresh thread. The join returns only after that thread's thread-local destructors
// have finished, so the log is complete when the caller takes it.
void run_thread(void (*body)()) {
    pthread_t t;
    ASSERT_EQ(pthread_create(
                  &t, nullptr,
                  [](void* f) -> void* {
                      reinterpret_cast<void (*)()>(f)();
                      return nullptr;
                  },
                  reinterpret_cast<void*>(body)),
              0);
    pthread_join(t, nullptr);
}

TEST(EagerTls, DestroyedInReverseOrderOfFirstUse) {
    run_thread([] {
        // A registers first and B second; the third line only raises A's count to 2 and does not
        // move it in the order.
        A.get()->uses += 1;
        B.get()->uses += 1;
        A.get()->uses += 1;
    });
    EXPECT_EQ(take_log(), (std::vector<std::string>{"drop B uses=1", "drop A uses=2"}));
    run_thread([] {
        B.get()->uses += 1;
        A.get()->uses += 1;
    });
    EXPECT_EQ(take_log(), (std::vector<std::string>{"drop A uses=1", "drop B uses=1"}));
}

TEST(EagerTls, UntouchedThreadRunsNothing) {
    run_thread([] {});
    // Calling get is enough to register the destructor, even though the value is never changed.
    run_thread([] { B.get(); });
    EXPECT_EQ(take_log(), (std::vector<std::string>{"drop B uses=0"}));
}

TEST(EagerTls, DestructorSeesItsOwnVariableDestroyed) {
    a_touches_itself = true;
    run_thread([] { A.get(); });
    a_touches_itself = false;
    EXPECT_EQ(take_log(), (std::vector<std::string>{"drop A uses=0", "A sees itself destroyed"}));
}

TEST(EagerTls, FirstUseDuringDestructionIsDestroyedToo) {
    a_uses_c = true;
    run_thread([] { A.get(); });
    a_uses_c = false;
    EXPECT_EQ(take_log(), (std::vector<std::string>{"drop A uses=0", "drop C uses=1"}));
}

TEST(EagerTls, StateByteFollowsTheValue) {
    std::vector<int> states;
    // The body must be a captureless lambda to convert to a function pointer, so it reaches the
    // local vector through a static.
    static std::vector<int>* out = &states;
    run_thread([] {
        // Reading the field directly bypasses get, so B is still unregistered at this point.
        out->push_back(B.state);
        B.get();
        out->push_back(B.state);
    });
    // Discards B's drop entry, which would otherwise leak into a later test.
    take_log();
    EXPECT_EQ(states, (std::vector<int>{eager::INITIAL, eager::ALIVE}));
    EXPECT_EQ(offsetof(decltype(B), state), sizeof(Named));
}

TEST(GuardKey, ConcurrentFirstUsesAgreeOnOneKey) {
    // Holds only while nothing in the process has enabled the guard key, so this test has to run
    // before the fallback list test.
    ASSERT_EQ(zs::sys::thread_local_::guard::key::KEY.load(), 0u);
    std::vector<std::thread> ts;
    // Sized up front so that each thread writes its own slot without a lock.
    std::vector<size_t> keys(8);
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&, i] {
            zs::sys::thread_local_::guard::key::enable();
            keys[i] = zs::sys::thread_local_::guard::key::KEY.load();
        });
    for (auto& t : ts) t.join();
    for (size_t k : keys) EXPECT_EQ(k, keys[0]);
    EXPECT_NE(keys[0], 0u);
}

// The fallback list, as used when the C library has no registration hook:
// reverse order, and destructors that register more run in the same pass.
TEST(FallbackList, DrainedByTheGuardKeyAtExit) {
    run_thread([] {
        dtors::register_fallback(const_cast<char*>("1"), [](void* p) {
            log(std::string("fallback ") + static_cast<char*>(p));
        });
        // Runs before "1" because it was registered later. The entry it adds while running becomes
        // the newest, so "3" also comes before "1".
        dtors::register_fallback(const_cast<char*>("2"), [](void* p) {
            log(std::string("fallback ") + static_cast<char*>(p));
            dtors::register_fallback(const_cast<char*>("3"), [](void* q) {
                log(std::string("fallback ") + static_cast<char*>(q));
            });
        });
        // Enough entries to make the list grow.
        for (int i = 0; i < 20; ++i) dtors::register_fallback(nullptr, [](void*) {});
    });
    EXPECT_EQ(take_log(), (std::vector<std::string>{"fallback 2", "fallback 3", "fallback 1"}));
    EXPECT_NE(zs::sys::thread_local_::guard::key::KEY.load(), 0u);
}

}  // namespace
