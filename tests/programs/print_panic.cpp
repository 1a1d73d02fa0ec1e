// A panic inside a Display function that `_print` is running: the library's
// frames release the standard-output lock and free what they own on the way
// out, so another thread can print afterwards.
#include "core/src/fmt/mod.hpp"
#include "entry.hpp"
#include "std/src/io/stdio.hpp"
#include "std/src/panicking.hpp"
#include "std/src/thread/mod.hpp"

namespace {

namespace zf = zelk::core::fmt;

struct PanicsWhenShown {};

zf::Result fmt_display(const PanicsWhenShown&, zf::Formatter& f) {
    (void)f.write_str("partial ");
    zelk::core::panicking::panic("shown", zelk::core::panic::Location(zelk::Str("h.zk"), 1, 2));
}

}  // namespace

int main(int argc, char** argv) {
    auto body = []() -> int {
        auto r = zelk::std::panic::catch_unwind(
            [] { zelk::std::io::stdio::_print(zf::format_args<"{}\n">(PanicsWhenShown{})); });
        if (r.is_ok()) return 2;
        // A still-held lock would leave this thread waiting forever.
        auto other = zelk::std::thread::spawn([] {
            zelk::std::io::stdio::_print(zf::format_args<"from {}\n">(zelk::Str("another thread")));
        });
        return std::move(other).join().is_ok() ? 0 : 3;
    };
    return fixture::start(body, argc, argv);
}
