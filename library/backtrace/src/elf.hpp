// The ELF reader: 64-bit little-endian objects read in place from their
// mapped bytes. Nothing here trusts the file: offsets and sizes are checked
// against it, and a malformed object is refused or yields fewer sections.
#pragma once

#include "alloc/src/vec/mod.hpp"
#include "backtrace/src/reader.hpp"
#include "core/src/option.hpp"

namespace zelk::backtrace::elf {

// Section types and flags (spelled apart from <elf.h>'s macros).
namespace sht {
inline constexpr u32 SYMTAB = 2, NOTE = 7, NOBITS = 8, DYNSYM = 11;
}
inline constexpr u64 FLAG_COMPRESSED = 0x800;

struct Section {
    Bytes name;
    u32 type;
    u64 flags;
    u64 addr;
    u64 offset;
    u64 size;
    u32 link;
    u64 addralign;
};

struct ParsedSym {
    u64 address;
    u64 size;
    u32 name;
};

class Object {
public:
    // None unless `data` is a 64-bit little-endian ELF file of version 1.
    ZELK_EXPORT static Option<Object> parse(Bytes data);

    Bytes data() const { return data_; }
    Slice<const Section> sections() const { return sections_.as_slice(); }
    ZELK_EXPORT const Section* section_by_name(Str name) const;
    // The bytes of a section as stored (none when they lie outside the file;
    // empty for sht::NOBITS).
    ZELK_EXPORT Option<Bytes> raw_section(const Section& s) const;
    // The name of the function or object that covers `address`: the last
    // symbol at or below it whose end (inclusive) reaches it.
    ZELK_EXPORT Option<Bytes> search_symtab(u64 address) const;
    ZELK_EXPORT Option<Bytes> build_id() const;
    Slice<const ParsedSym> symbols() const { return syms_.as_slice(); }

private:
    Bytes data_;
    alloc::vec::Vec<Section> sections_;
    Bytes strtab_;
    alloc::vec::Vec<ParsedSym> syms_;
};

}  // namespace zelk::backtrace::elf
