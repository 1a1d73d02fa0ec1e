// Catching a panic inside a test: its message and location, taken by a hook
// for the duration of one call. Panics unwind, so a death test (which runs
// its statement inside a C++ catch-all) is the wrong tool for them.
#pragma once

#include <optional>
#include <string>

#include "core/src/fmt/mod.hpp"
#include "std/src/panicking.hpp"

namespace zelk_test {

struct Caught {
    std::string message;
    std::string location;  // file:line:column
};

namespace detail {
inline Caught*& caught_slot() {
    static Caught* slot = nullptr;
    return slot;
}
}  // namespace detail

// Runs f(); when it panics, the panic's message and location, and nothing is
// printed. Returns nothing when f returned normally.
template <class F>
std::optional<Caught> catch_panic(F f) {
    namespace zp = zelk::std::panicking;
    Caught caught;
    detail::caught_slot() = &caught;
    auto previous = zp::take_hook();
    zp::set_hook(zelk::std::panic::hook_from([](const zelk::std::panic::PanicHookInfo& info) {
        Caught* c = detail::caught_slot();
        zelk::Str msg = zp::payload_as_str(info.payload);
        c->message.assign(msg.ptr, msg.len);
        const auto* loc = info.location;
        c->location = std::string(loc->file.ptr, loc->file.len) + ":" + std::to_string(loc->line) +
                      ":" + std::to_string(loc->col);
    }));
    auto r = zelk::std::panic::catch_unwind([&] { f(); });
    zp::set_hook(std::move(previous));
    detail::caught_slot() = nullptr;
    if (r.is_ok()) return std::nullopt;
    return caught;
}

// The message alone, or "(no panic)".
template <class F>
std::string panic_message(F f) {
    auto c = catch_panic(f);
    return c ? c->message : std::string("(no panic)");
}

}  // namespace zelk_test
