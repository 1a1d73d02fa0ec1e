// The panics of the formatting engine and the debug builders; argv[1] picks one.
#include <string.h>

#include "alloc/src/fmt.hpp"
#include "core/src/fmt/builders.hpp"
#include "entry.hpp"

namespace {

namespace zf = zelk::core::fmt;

// A Display that fails although its output did not.
struct Failing {};
zf::Result fmt_display(const Failing&, zf::Formatter&) { return zf::ERR; }

// Accepts any text and drops it, so an error or a panic in these modes cannot come from the output
// side.
struct Sink {
    zf::Result write_str(zelk::Str) { return zf::OK; }
};

// Compares mode with each name in turn; an unknown name matches nothing and returns quietly.
void run(const char* mode) {
    Sink sink;
    zf::Formatter f = zf::Formatter::new_(sink);
    // In "{:1$}" the width comes from argument 1, so this asks for width 65536, one more than 16
    // bits can hold; "max_count" asks for 65535, the largest that fits.
    if (strcmp(mode, "count") == 0) {
        (void)zf::write(sink, zf::format_args<"{:1$}">(1, 65536));
    } else if (strcmp(mode, "negative_count") == 0) {
        (void)zf::write(sink, zf::format_args<"{:.*}">(-1, 1));
    } else if (strcmp(mode, "max_count") == 0) {
        (void)zf::write(sink, zf::format_args<"{:1$}">(1, 65535));
        // The result of the write is dropped, so this line shows only that the call came back
        // without a panic.
        fixture::write_str(1, "65535 fits\n");
    } else if (strcmp(mode, "value_twice") == 0) {
        (void)f.debug_map().key(1).value(2).value(3);
    } else if (strcmp(mode, "key_twice") == 0) {
        (void)f.debug_map().key(1).key(2);
    } else if (strcmp(mode, "partial") == 0) {
        (void)f.debug_map().key(1).finish();
    } else if (strcmp(mode, "partial_non_exhaustive") == 0) {
        (void)f.debug_map().key(1).finish_non_exhaustive();
    } else if (strcmp(mode, "format_inner") == 0) {
        (void)zelk::alloc::fmt::format<"x{}">(Failing{});
    } else if (strcmp(mode, "fields") == 0) {
        int a = 1;
        const zelk::Str names[] = {"a", "b", "c"};
        // Two values against three names: the unequal lengths are the point of this mode.
        const zf::DebugRef values[] = {zf::DebugRef::of(a), zf::DebugRef::of(a)};
        (void)f.debug_struct_fields_finish("S", {names, 3}, {values, 2});
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    return fixture::start(
        [mode]() -> int {
            // Exit code 0 therefore means that run returned, not that the mode was known.
            run(mode);
            return 0;
        },
        argc, argv);
}
