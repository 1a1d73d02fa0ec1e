// The ELF reader, the DWARF reader and the address-to-line resolver on
// arbitrary bytes taken as an object file, and once more as an object that
// is its own DWARF package (so that skeleton units look up split units in
// its unit index): parsing and resolving a few addresses must never crash
// or read outside the input.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "backtrace/src/object.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace zo = zelk::backtrace::object;
    // An exact-size copy, so that a read past the end is caught.
    std::vector<uint8_t> copy(data, data + size);
    for (bool package : {false, true}) {
        zelk::Slice<const uint8_t> bytes{copy.data(), copy.size()};
        auto ctx =
            zo::ObjectContext::new_(bytes, {}, package ? bytes : zelk::Slice<const uint8_t>{});
        if (ctx.is_none()) return 0;
        for (uint64_t a : {0x0ull, 0x1000ull, 0x1040ull, 0x1100ull, 0x2000ull})
            ctx->resolve(a, [&](const zo::Symbol& s) {
                if (s.name.len > size) std::abort();
            });
    }
    return 0;
}
