// The ways a panic's unwinding ends the process; argv[1] picks one.
#include <string.h>

#include <stdexcept>

#include "alloc/src/vec/mod.hpp"
#include "entry.hpp"
#include "panic_unwind/src/gcc.hpp"
#include "support/drop.hpp"
#include "support/payload.hpp"

namespace {

// Only the value that ends up in the payload's box announces its drop.
struct Noisy {
    bool live = true;
    Noisy() = default;
    Noisy(Noisy&& o) { o.live = false; }
    ~Noisy() {
        if (live) fixture::write_str(1, "payload dropped\n");
    }
};

// A payload whose destructor panics in turn.
struct PanicsOnDrop {
    bool live = true;
    PanicsOnDrop() = default;
    PanicsOnDrop(PanicsOnDrop&& o) { o.live = false; }
    ~PanicsOnDrop() noexcept(false) {
        if (!live) return;
        zelk_test::TestPayload<int> p{2};
        zelk::__zelkc::__zelk_start_panic(p.as_payload());
    }
};

// The same, saying each time its drop starts.
struct LoudPanicsOnDrop {
    bool live = true;
    LoudPanicsOnDrop() = default;
    LoudPanicsOnDrop(LoudPanicsOnDrop&& o) { o.live = false; }
    ~LoudPanicsOnDrop() noexcept(false) {
        if (!live) return;
        fixture::write_str(1, "payload drop\n");
        zelk_test::TestPayload<int> p{3};
        zelk::__zelkc::__zelk_start_panic(p.as_payload());
    }
};

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "uncaught") == 0) {
        // Before start-up: no catcher anywhere on the stack.
        zelk_test::TestPayload<int> p{1};
        zelk::__zelkc::zelk_panic(p.as_payload());
    }
    auto body = [mode]() -> int {
        namespace zc = zelk::__zelkc;
        if (strcmp(mode, "foreign") == 0) {
            // A C++ exception reaching a catcher of the language.
            void* e = zc::__zelk_try([](void*) { throw std::runtime_error("c++"); }, nullptr);
            zc::__zelk_panic_cleanup(e);
        } else if (strcmp(mode, "swallowed") == 0) {
            // A C++ catch-all that ends our exception instead of rethrowing it.
            try {
                zelk_test::TestPayload<Noisy> p{};
                zc::__zelk_start_panic(p.as_payload());
            } catch (...) {
            }
        } else if (strcmp(mode, "swallowed_drop_panics") == 0) {
            // The same, with a payload whose drop panics while the C++
            // runtime deletes the exception.
            try {
                zelk_test::TestPayload<LoudPanicsOnDrop> p{};
                zc::__zelk_start_panic(p.as_payload());
            } catch (...) {
            }
        } else if (strcmp(mode, "vec_drops_panic_twice") == 0) {
            // The second panicking drop runs while the first one unwinds.
            int drops = 0;
            zelk::alloc::vec::Vec<zelk_test::PanickyDrop> v;
            v.push(zelk_test::PanickyDrop(&drops, true));
            v.push(zelk_test::PanickyDrop(&drops, true));
        } else if (strcmp(mode, "main_panics") == 0) {
            zelk_test::TestPayload<Noisy> p{};
            zc::__zelk_start_panic(p.as_payload());
        } else if (strcmp(mode, "drop_panics") == 0) {
            zelk_test::TestPayload<PanicsOnDrop> p{};
            zc::__zelk_start_panic(p.as_payload());
        }
        return 0;
    };
    return fixture::start(body, argc, argv);
}
