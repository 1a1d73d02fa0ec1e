#include "alloc/src/fmt.hpp"

#include "core/src/panicking.hpp"

namespace zelk::alloc::fmt {

namespace {
constexpr core::panic::Location FORMAT_INNER_LOCATION{Str("library/alloc/src/fmt"), 655, 14};
}

usize estimated_capacity(core::fmt::Arguments args) {
    namespace rt = core::fmt::rt;
    if (args.is_plain()) return args.as_str().len;
    const u8* p = args.template_bytes();
    usize literal = 0;
    bool arg_first = false;
    bool first = true;
    for (;;) {
        u8 b = *p++;
        if (b == rt::END) break;
        if (b < 0x80) {
            literal += b;
            p += b;
        } else if (b == rt::LONG_LITERAL) {
            usize n = static_cast<usize>(p[0] | (p[1] << 8));
            literal += n;
            p += 2 + n;
        } else {
            if (first) arg_first = true;
            p += (b & rt::HAS_OPTIONS ? 4 : 0) + (b & rt::HAS_WIDTH ? 2 : 0) +
                 (b & rt::HAS_PRECISION ? 2 : 0) + (b & rt::HAS_INDEX ? 2 : 0);
        }
        first = false;
    }
    if (arg_first && literal < 16) return 0;
    return 2 * literal;
}

String format_inner(core::fmt::Arguments args) {
    String s = String::with_capacity(estimated_capacity(args));
    if (core::fmt::write(s, args).is_err())
        core::result::unwrap_failed(
            "a formatting trait implementation returned an error when the underlying stream did "
            "not",
            core::fmt::DebugRef::of(core::fmt::Error{}), FORMAT_INNER_LOCATION);
    return s;
}

}  // namespace zelk::alloc::fmt

namespace zelk::alloc::string {
core::fmt::Result fmt_display(const String& s, core::fmt::Formatter& f) {
    return f.pad(s.as_str());
}
}  // namespace zelk::alloc::string

namespace zelk::alloc::borrow {
core::fmt::Result fmt_display(const Cow<Str>& s, core::fmt::Formatter& f) {
    return f.pad(s.as_str());
}
}  // namespace zelk::alloc::borrow
