#include "symbols.hpp"

#include "alloc/src/fmt.hpp"
#include "backtrace/src/demangle.hpp"
#include "core/src/fmt/mod.hpp"
#include "hex.hpp"

namespace zelk::conform::symbols {

namespace zf = core::fmt;
namespace dm = backtrace::demangle;

void demangle(Args args, Response& out) {
    auto b = hex::decode_in_place(args.ptr[0]);
    if (b.is_none()) return out.bad(reason::INVALID_HEX);
    auto d = dm::try_demangle_bytes({b->ptr, b->len});
    out.ok();
    if (d.is_none()) return out.field("none");
    out.hex_field(alloc::fmt::format_inner(zf::format_args<"{}">(*d)).as_bytes());
    out.hex_field(alloc::fmt::format_inner(zf::format_args<"{:#}">(*d)).as_bytes());
}

}  // namespace zelk::conform::symbols
