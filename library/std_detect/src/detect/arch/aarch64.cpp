/*
 * Turns a feature number into its text through a table built from the same macro list as the enum,
 * so the order of the two cannot drift apart.
 */
#include "std_detect/src/detect/arch/aarch64.hpp"

#include "core/src/panicking.hpp"

namespace zelk::std_detect::detect::arch::aarch64 {

namespace {
#define ZELK_FEATURE_TEXT(name, text) Str(text),
constexpr Str TEXTS[FEATURE_COUNT] = {ZELK_AARCH64_FEATURES(ZELK_FEATURE_TEXT)};
#undef ZELK_FEATURE_TEXT
}  // namespace

Str to_str(Feature f, SourceLocation loc) {
    usize i = static_cast<usize>(f);
    // Stops `_last` (73) and larger casts before they index past the table.
    if (i >= FEATURE_COUNT)
        core::panicking::panic("internal error: entered unreachable code",
                               core::panic::Location(loc));
    return TEXTS[i];
}

}  // namespace zelk::std_detect::detect::arch::aarch64
