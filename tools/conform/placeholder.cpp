#include "placeholder.hpp"

#include "core/src/fmt/mod.hpp"

namespace zelk::conform {

namespace {

namespace zf = core::fmt;

// The widest output: 65535 fill characters of 4 bytes, plus a float with up
// to 65535 digits after the point and its integer digits.
constexpr usize OUT_CAP = 4 * 65535 + 65535 + 4096;
constinit u8 OUT[OUT_CAP];

struct Buffer {
    usize len = 0;
    zf::Result write_str(Str s) {
        if (s.len > OUT_CAP - len) return zf::ERR;
        __builtin_memcpy(OUT + len, s.ptr, s.len);
        len += s.len;
        return zf::OK;
    }
};

}  // namespace

void respond_formatted(const Placeholder& p, const void* value, zf::FmtFn fn, Response& out) {
    zf::rt::Argument entry = zf::rt::Argument::from_value(value, fn);
    Buffer buf;
    if (zf::write(buf, zf::Arguments::from_template(p.bytes, &entry)).is_err()) {
        out.err();
        out.field("an error occurred when formatting an argument");
        return;
    }
    out.ok();
    out.hex_field({OUT, buf.len});
}

}  // namespace zelk::conform
