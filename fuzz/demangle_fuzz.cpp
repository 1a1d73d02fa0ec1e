// The demangler on arbitrary bytes: it must answer without crashing, and an
// accepted name must print both forms within the output limit, the
// alternate form never longer than the full one.

#include <cstdint>
#include <cstdlib>

#include "backtrace/src/demangle.hpp"
#include "core/src/fmt/mod.hpp"

namespace {

namespace dm = zelk::backtrace::demangle;
namespace zf = zelk::core::fmt;

struct Counter {
    size_t n = 0;
    void write_str(zelk::Str s) { n += s.len; }
};

size_t length(zf::Arguments a) {
    Counter c;
    if (zf::write(c, a).is_err()) std::abort();
    return c.n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto d = dm::try_demangle_bytes({data, size});
    if (d.is_none()) return 0;
    size_t full = length(zf::format_args<"{}">(*d));
    size_t alt = length(zf::format_args<"{:#}">(*d));
    if (full > dm::MAX_OUTPUT || alt > full) std::abort();
    return 0;
}
