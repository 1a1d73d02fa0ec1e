// Symbol resolution for addresses of the running process: the loaded
// objects, their files mapped and parsed on first use, the four most
// recently used kept. Every entry point must be called with the backtrace
// lock held; nothing here synchronises by itself.
#pragma once

#include "backtrace/src/demangle.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/option.hpp"

namespace zelk::std::backtrace_zq::symbolize {

// A symbol's name: the raw bytes, demangled when they are UTF-8 and one of
// the schemes accepts them. Display shows the demangled name (`{:#}`
// without hash or disambiguators), else the bytes as lossy UTF-8.
class SymbolName {
public:
    ZELK_EXPORT explicit SymbolName(Slice<const u8> bytes);
    Slice<const u8> as_bytes() const { return bytes_; }
    // The name as text: the demangler's input, or the raw bytes when they
    // are UTF-8.
    Option<Str> as_str() const { return text_; }
    const Option<::zelk::backtrace::demangle::Demangle>& demangled() const { return demangled_; }

private:
    Slice<const u8> bytes_;
    Option<Str> text_;
    Option<::zelk::backtrace::demangle::Demangle> demangled_;
};
ZELK_EXPORT core::fmt::Result fmt_display(const SymbolName& n, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const SymbolName& n, core::fmt::Formatter& f);

// One symbol found for an address; its bytes are valid only during the
// callback that receives it.
struct Symbol {
    void* address;  // object-relative address looked up
    Slice<const u8> name_bytes;
    Slice<const u8> file;
    u32 line;    // 0: unknown
    u32 column;  // 0: unknown

    Option<SymbolName> name() const {
        if (name_bytes.is_empty()) return None;
        return Some(SymbolName(name_bytes));
    }
    Option<Slice<const u8>> filename_raw() const {
        if (file.is_empty()) return None;
        return Some(file);
    }
    Option<u32> lineno() const { return line != 0 ? Some(line) : None; }
    Option<u32> colno() const { return column != 0 ? Some(column) : None; }
};

namespace resolver {

// Calls `each` for every symbol at the instruction address `ip` (a return
// address: the byte before it is looked up), innermost inlined level first,
// and not at all when nothing is known.
ZELK_EXPORT void resolve(void* ip, void (*each)(void*, const Symbol&), void* ctx);

template <class F>
void resolve(void* ip, F&& each) {
    resolve(
        ip, [](void* f, const Symbol& s) { (*static_cast<F*>(f))(s); }, &each);
}

// Resolves an object-relative address of the ELF file at the NUL-terminated
// `path` as if it were loaded, with the same debug-file search; for tools.
ZELK_EXPORT void resolve_in_file(const char* path, u64 address, void (*each)(void*, const Symbol&),
                                 void* ctx);
template <class F>
void resolve_in_file(const char* path, u64 address, F&& each) {
    resolve_in_file(
        path, address, [](void* f, const Symbol& s) { (*static_cast<F*>(f))(s); }, &each);
}

// For tests: the number of mappings cached, and where build-id debug files
// are searched ("/usr/lib/debug" unless changed; the path is not copied).
ZELK_EXPORT usize cached_mappings();
ZELK_EXPORT void set_debug_root_for_tests(const char* root);

}  // namespace resolver

}  // namespace zelk::std::backtrace_zq::symbolize
