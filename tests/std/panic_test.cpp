// What a catcher gets back from a panic: the payload outlives the frames that
// raised it, so its text must not point into them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "alloc/src/vec/mod.hpp"
#include "core/src/num/imp/bignum.hpp"
#include "core/src/num/mod.hpp"
#include "std/src/panicking.hpp"

namespace {

namespace zp = zelk::std::panicking;
using zelk::alloc::vec::Vec;

// Writes over the stack below the caller, where the panicking frames were.
[[gnu::noinline]] void clobber_stack() {
    char junk[16384];
    std::memset(junk, 'X', sizeof junk);
    asm volatile("" : : "r"(junk) : "memory");
}

// The caught payload's text, read after the raising frames are gone.
std::string caught_text(const std::function<void()>& f) {
    auto r = zelk::std::panic::catch_unwind([&] { f(); });
    if (r.is_ok()) return "(no panic)";
    clobber_stack();
    zelk::Str s = zp::payload_as_str(r.error().as_ref());
    return std::string(s.ptr, s.len);
}

// Runs f with a hook that prints nothing.
template <class F>
void quietly(F f) {
    auto previous = zp::take_hook();
    zp::set_hook(zelk::std::panic::hook_from([](const zelk::std::panic::PanicHookInfo&) {}));
    f();
    zp::set_hook(std::move(previous));
}

TEST(CaughtPayload, FormattedMessagesOwnTheirText) {
    namespace bn = zelk::core::num::imp::bignum;
    auto vec3 = [] {
        const int three[] = {1, 2, 3};
        return Vec<int>::from_slice(three, 3);
    };
    const struct {
        std::function<void()> f;
        const char* text;
    } cases[] = {
        {[&] { vec3().insert(4, 0); }, "insertion index (is 4) should be <= len (is 3)"},
        {[&] { vec3().remove(3); }, "removal index (is 3) should be < len (is 3)"},
        {[&] { vec3().swap_remove(7); }, "swap_remove index (is 7) should be < len (is 3)"},
        {[&] { vec3().split_off(9); }, "`at` split index (is 9) should be <= len (is 3)"},
        {[] { (void)zelk::core::num::from_str_radix<zelk::u32>("1", 37); },
         "from_ascii_radix: radix must lie in the range `[2, 36]` - found 37"},
        {[] { bn::tests::Big8x3::from_small(1).mul_pow2(16).mul_pow2(8); },
         "index out of bounds: the len is 3 but the index is 3"},
        {[] { bn::tests::Big8x3::from_small(1).mul_pow2(24); }, "assertion failed: digits < 3"},
    };
    quietly([&] {
        for (const auto& c : cases) EXPECT_EQ(caught_text(c.f), c.text);
    });
}

}  // namespace
