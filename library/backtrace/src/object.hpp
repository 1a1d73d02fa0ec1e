// An object file ready for symbolisation: its ELF reader, its DWARF sections
// and resolver, and the symbol-table fallback. Everything borrows the file's
// bytes, which must outlive it.
#pragma once

#include "alloc/src/boxed.hpp"
#include "backtrace/src/addr2line.hpp"
#include "backtrace/src/elf.hpp"

namespace zelk::backtrace::object {

// Owns what the sections of an object need beyond its file: the buffers of
// inflated sections, each allocated once at its final size.
struct Stash {
    alloc::vec::Vec<alloc::vec::Vec<u8>> buffers;
};

// DEFLATE cannot expand more than about 1032 to 1: a stated size above that
// is corrupt, and is refused before anything is allocated.
inline constexpr u64 MAX_INFLATE_RATIO = 1032;

struct Symbol {
    Bytes name;  // raw bytes; empty when unknown
    Bytes file;  // empty when unknown
    u32 line;    // 0 when unknown
    u32 column;  // 0 when unknown
};

// How split-DWARF files are mapped when a lookup needs one: `map` gives
// the bytes of the regular file at a NUL-terminated path (none for anything
// else), `unmap` releases them. It must outlive every context using it.
struct FileMapper {
    Option<Bytes> (*map)(const char* path);
    void (*unmap)(Bytes bytes);
};

class ObjectContext {
public:
    // None unless `file` is an ELF object this reader accepts. `supplementary`
    // is the file its .gnu_debugaltlink names (already checked), if any;
    // `package` its DWARF package (.dwp), if any; `mapper` opens the .dwo
    // files of split units that the package does not hold (none: not read).
    ZELK_EXPORT static Option<ObjectContext> new_(Bytes file, Bytes supplementary = {},
                                                  Bytes package = {},
                                                  const FileMapper* mapper = nullptr);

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
    ObjectContext(elf::Object&& o, Stash&& s)
        : object_(static_cast<elf::Object&&>(o)), stash_(static_cast<Stash&&>(s)) {}
    struct Supplementary {
        elf::Object object;
        Stash stash;
        addr2line::Context dwarf;
    };
    elf::Object object_;
    Stash stash_;
    addr2line::Context dwarf_;
    // Boxed: the main context points at its resolver.
    Option<alloc::boxed::Box<Supplementary>> sup_;
    // The package and the .dwo files loaded so far, each with its context.
    struct Splits {
        struct Mapped {
            Bytes bytes;
            const FileMapper* mapper;
            Mapped(Bytes b, const FileMapper* m) : bytes(b), mapper(m) {}
            Mapped(Mapped&& o) : bytes(o.bytes), mapper(o.mapper) { o.mapper = nullptr; }
            Mapped(const Mapped&) = delete;
            ~Mapped() {
                if (mapper != nullptr) mapper->unmap(bytes);
            }
        };
        struct Unit {
            Option<Mapped> file;
            Stash stash;
            addr2line::Context dwarf;
        };
        const FileMapper* mapper;
        // The skeleton object's .debug_addr and .debug_ranges.
        dwarf::Sections parent;
        Option<elf::Object> package;
        Stash package_stash;
        dwarf::Sections package_sections;
        Bytes cu_index;
        alloc::vec::Vec<alloc::boxed::Box<Unit>> units;
    };
    // Boxed for the same reason; absent when the object has no skeleton.
    Option<alloc::boxed::Box<Splits>> splits_;
    static addr2line::Context* load_split(void* self, const dwarf::Unit& skeleton);
};

// The .gnu_debugaltlink of an object: the supplementary file's name and its
// build id.
struct AltLink {
    Bytes name;
    Bytes build_id;
};
ZELK_EXPORT Option<AltLink> debugaltlink(const elf::Object& o);

// The bytes of the named section, or none: missing, outside the file, or
// compressed in a form this reader does not inflate (zstd), or with a stated
// size that cannot be true. Inflated sections are kept in `stash`.
ZELK_EXPORT Option<Bytes> section(const elf::Object& o, Str name, Stash& stash);

}  // namespace zelk::backtrace::object
