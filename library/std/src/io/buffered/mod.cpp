/*
 * Formats `WriterPanicked`: Display is a fixed sentence that goes through `pad`, and Debug shows
 * how full the recovered buffer is, not its bytes.
 */
#include "std/src/io/buffered/bufwriter.hpp"

namespace zelk::std::io::buffered::bufwriter {

core::fmt::Result fmt_display(const WriterPanicked&, core::fmt::Formatter& f) {
    return f.pad("BufWriter inner writer panicked, what data remains unwritten is not known");
}

core::fmt::Result fmt_debug(const WriterPanicked& e, core::fmt::Formatter& f) {
    struct Fill {
        usize len, cap;
    };
    // The field travels as an address and a function, so `fmt` casts back to `Fill`; 5 bytes in a
    // capacity of 16 print as 5/16.
    struct Show {
        static core::fmt::Result fmt(const void* p, core::fmt::Formatter& f) {
            const auto* x = static_cast<const Fill*>(p);
            return f.write_fmt(core::fmt::format_args<"{}/{}">(x->len, x->cap));
        }
    };
    Fill fill{e.buf.len(), e.buf.capacity()};
    return f.debug_struct_field1_finish("WriterPanicked", "buffer",
                                        core::fmt::DebugRef{&fill, &Show::fmt});
}

}  // namespace zelk::std::io::buffered::bufwriter
