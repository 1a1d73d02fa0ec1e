// The demangler for the two symbol-mangling schemes of compiled code, legacy
// (`_ZN...E`) and v0 (`_R...`). A name is checked once when it is demangled;
// both renderings are then printed from its bytes on demand, so demangling
// allocates nothing and borrows the name.
#pragma once

#include "core/src/fmt/mod.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::backtrace::demangle {

enum class Scheme : u8 { Legacy, V0 };

// Bounds on the work that a hostile v0 name can cause: the full form may not
// be longer, nor the grammar nest deeper.
inline constexpr usize MAX_OUTPUT = 1'000'000;
inline constexpr u32 MAX_DEPTH = 500;

// An accepted name. Display prints the full form, and with the alternate
// flag (`{:#}`) the form without the legacy hash and the v0 package
// disambiguators. Width and precision do not apply.
struct Demangle {
    Scheme scheme;
    // Legacy: the components between "N" and "E". v0: the bytes after "_R"
    // up to the suffix.
    Str body;
    // Legacy: whether the last component is the hash.
    bool has_hash;
    // The bytes that follow the mangled part ("" or a suffix from the first
    // "."), dropped from both forms.
    Str suffix;
};

// The demangled name, or none when neither scheme accepts `name`.
ZELK_EXPORT Option<Demangle> try_demangle(Str name);
// The same for bytes that need not be UTF-8 (only UTF-8 names are accepted).
ZELK_EXPORT Option<Demangle> try_demangle_bytes(Slice<const u8> name);

ZELK_EXPORT core::fmt::Result fmt_display(const Demangle& d, core::fmt::Formatter& f);
// Debug shows the same text as Display.
ZELK_EXPORT core::fmt::Result fmt_debug(const Demangle& d, core::fmt::Formatter& f);

}  // namespace zelk::backtrace::demangle
