/*
 * Decodes paths from hexadecimal, applies one library path operation and answers with the
 * resulting bytes. Paths are views of the line buffer and may hold any bytes, with no UTF-8 check.
 * A failed decode has already been answered with `bad`, so the handlers write `ok` or `err` only
 * once their arguments have passed.
 */
#include "path.hpp"

#include "alloc/src/fmt.hpp"
#include "core/src/fmt/mod.hpp"
#include "hex.hpp"
#include "std/src/path.hpp"

namespace zelk::conform::path {

namespace {

using std::ffi::os_str::OsStr;
using std::path::Path;

Option<Path> path_arg(Field f, Response& out) {
    auto b = hex::decode_in_place(f);
    if (b.is_none()) {
        out.bad(reason::INVALID_HEX);
        return None;
    }
    return Some(Path(OsStr(Slice<const u8>{b->ptr, b->len})));
}

// A missing result is still `ok`. The word `none` can't be confused with hexadecimal, and an empty
// result is an empty field: the parent of `a` is empty, while `/` has none.
template <class F>
void query(Args args, Response& out, F f) {
    auto p = path_arg(args.ptr[0], out);
    if (p.is_none()) return;
    Option<OsStr> r = f(*p);
    out.ok();
    if (r.is_none())
        out.field("none");
    else
        out.hex_field(r->as_bytes());
}

}  // namespace

void components(Args args, Response& out) {
    auto p = path_arg(args.ptr[0], out);
    if (p.is_none()) return;
    out.ok();
    // An empty path has no components, so its response is `ok` alone.
    for (std::path::Component c : p->components()) out.hex_field(c.as_os_str().as_bytes());
}

void parent(Args args, Response& out) {
    // The return type is spelled out because None and Some(...) have different types and can't be
    // deduced together.
    query(args, out, [](Path p) -> Option<OsStr> {
        auto r = p.parent();
        if (r.is_none()) return None;
        return Some(r->as_os_str());
    });
}
void file_name(Args args, Response& out) {
    query(args, out, [](Path p) { return p.file_name(); });
}
void file_stem(Args args, Response& out) {
    query(args, out, [](Path p) { return p.file_stem(); });
}
void extension(Args args, Response& out) {
    query(args, out, [](Path p) { return p.extension(); });
}

void join(Args args, Response& out) {
    // The second path is decoded only after the first has passed; otherwise two broken arguments
    // would put two `bad` statuses on one line.
    auto a = path_arg(args.ptr[0], out);
    if (a.is_none()) return;
    auto b = path_arg(args.ptr[1], out);
    if (b.is_none()) return;
    auto joined = a->join(*b);
    out.ok();
    out.hex_field(joined.as_bytes());
}

void normalize(Args args, Response& out) {
    auto p = path_arg(args.ptr[0], out);
    if (p.is_none()) return;
    auto r = p->normalize_lexically();
    if (r.is_err()) {
        // The error text is sent without hexadecimal encoding, so it must contain no tab or
        // newline.
        auto text = alloc::fmt::format_inner(core::fmt::format_args<"{}">(r.error()));
        out.err();
        out.field(text.as_str());
        return;
    }
    out.ok();
    out.hex_field(r.value().as_bytes());
}

}  // namespace zelk::conform::path
