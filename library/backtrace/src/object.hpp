// An object file ready for symbolisation: its ELF reader, its DWARF sections
// and resolver, and the symbol-table fallback. Everything borrows the file's
// bytes, which must outlive it.
#pragma once

#include "backtrace/src/addr2line.hpp"
#include "backtrace/src/elf.hpp"

namespace zelk::backtrace::object {

struct Symbol {
    Bytes name;  // raw bytes; empty when unknown
    Bytes file;  // empty when unknown
    u32 line;    // 0 when unknown
    u32 column;  // 0 when unknown
};

class ObjectContext {
public:
    // None unless `file` is an ELF object this reader accepts.
    ZELK_EXPORT static Option<ObjectContext> new_(Bytes file);

    // Calls `each(const Symbol&)` for each symbol at the object-relative
    // `address`, innermost inlined level first: the DWARF frames (a frame
    // without a name takes the symbol table's), or else the symbol table's
    // name alone. Returns their number.
    template <class F>
    usize resolve(u64 address, F&& each) {
        return resolve_dyn(
            address, [](void* f, const Symbol& s) { (*static_cast<F*>(f))(s); }, &each);
    }
    ZELK_EXPORT usize resolve_dyn(u64 address, void (*each)(void*, const Symbol&), void* ctx);

    const elf::Object& object() const { return object_; }

private:
    ObjectContext(elf::Object&& o, addr2line::Context&& c)
        : object_(static_cast<elf::Object&&>(o)), dwarf_(static_cast<addr2line::Context&&>(c)) {}
    elf::Object object_;
    addr2line::Context dwarf_;
};

// The bytes of the named section, or none: missing, outside the file, or
// compressed in a form this reader does not inflate.
ZELK_EXPORT Option<Bytes> section(const elf::Object& o, Str name);

}  // namespace zelk::backtrace::object
