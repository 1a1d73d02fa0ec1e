/*
 * Turns code addresses into function names, files and lines. resolve() finds the loaded object
 * whose segment holds the address, gets that object's Mapping from a small most-recently-used
 * cache, and lets its ObjectContext report each symbol to the callback. On a miss, new_mapping
 * tries a separate debug file by build id, then by debug link, and falls back to the object
 * itself. The library list, the cache and the debug root are plain globals without a lock, so
 * callers must not run these functions concurrently; the backtrace code holds its own lock around
 * them.
 */
#include "std/src/backtrace_zq/symbolize.hpp"

#include <link.h>
#include <unistd.h>

#include <new>

#include "alloc/src/vec/mod.hpp"
#include "backtrace/src/object.hpp"
#include "core/src/str/lossy.hpp"
#include "core/src/str/validations.hpp"
#include "std/src/sys/backtrace/mmap.hpp"

namespace zelk::std::backtrace_zq::symbolize {

namespace zf = core::fmt;
namespace dm = ::zelk::backtrace::demangle;
using Vec8 = ::zelk::alloc::vec::Vec<u8>;

// Keeps a view of the bytes, not a copy. Demangling is tried only on valid UTF-8; for other bytes
// both options stay empty and the formatters fall back to lossy output.
SymbolName::SymbolName(Slice<const u8> bytes) : bytes_(bytes) {
    if (core::str::validations::run_utf8_validation(bytes.ptr, bytes.len).is_ok()) {
        text_ = Some(Str(bytes.ptr, bytes.len));
        demangled_ = dm::try_demangle(*text_);
    }
}

zf::Result fmt_display(const SymbolName& n, zf::Formatter& f) {
    if (n.demangled().is_some()) return dm::fmt_display(*n.demangled(), f);
    zf::Result r = zf::OK;
    core::str::lossy::for_each_lossy_piece(n.as_bytes(), [&](Str s) {
        if (r.is_ok()) r = f.write_str(s);
    });
    return r;
}

zf::Result fmt_debug(const SymbolName& n, zf::Formatter& f) {
    if (n.demangled().is_some()) return dm::fmt_debug(*n.demangled(), f);
    if (n.as_str().is_some()) return zf::fmt_debug(*n.as_str(), f);
    return core::str::lossy::fmt_debug(core::str::lossy::Debug{n.as_bytes()}, f);
}

namespace resolver {

namespace {

using sys::backtrace::mmap::Mmap;
namespace mmap = sys::backtrace::mmap;
using ::zelk::backtrace::object::ObjectContext;

// Addresses are as linked into the file; the library's bias must be added to get the place in
// memory.
struct Segment {
    uintptr_t address, length;
};

struct Library {
    Vec8 name;  // NUL-terminated
    ::zelk::alloc::vec::Vec<Segment> segments;
    uintptr_t bias;
};

// The context reads from the bytes of the three maps, so they must live as long as it does.
// Members are destroyed in reverse order, which makes the context go first; keep it last.
struct Mapping {
    Mmap map;
    Option<Mmap> supplementary;
    Option<Mmap> package;
    ObjectContext ctx;
};

// `library` is an index into Cache::libraries. It stays valid because that list is filled once and
// not changed afterwards.
struct Slot {
    usize library;
    Mapping mapping;
};

constexpr usize MAPPINGS_CACHE_SIZE = 4;

struct Cache {
    ::zelk::alloc::vec::Vec<Library> libraries;
    // Most recently used first.
    Option<Slot> mappings[MAPPINGS_CACHE_SIZE];
    usize count = 0;
};

// Raw storage in which cache() builds the object on first use. No destructor is ever run for it,
// so it remains usable while the process exits.
alignas(Cache) constinit u8 CACHE_STORAGE[sizeof(Cache)] = {};
constinit Cache* CACHE = nullptr;
constinit const char* DEBUG_ROOT = "/usr/lib/debug";

void push_cstr(Vec8& v, Slice<const u8> s) {
    v.extend_from_slice(s.ptr, s.len);
    v.push(0);
}

// The running program's own path.
Vec8 current_exe() {
    char buf[4096];
    // readlink neither terminates its result nor reports truncation, so a result that fills the
    // whole buffer may be cut off and is treated as a failure. In that case only the NUL is
    // returned.
    isize n = ::readlink("/proc/self/exe", buf, sizeof buf);
    Vec8 v;
    if (n > 0 && static_cast<usize>(n) < sizeof buf)
        v.extend_from_slice(reinterpret_cast<const u8*>(buf), static_cast<usize>(n));
    v.push(0);
    return v;
}

struct Walk {
    Cache* cache;
    bool first = true;
};

int library_callback(dl_phdr_info* info, size_t, void* data) {
    auto* w = static_cast<Walk*>(data);
    Library lib{Vec8(), {}, static_cast<uintptr_t>(info->dlpi_addr)};
    const char* name = info->dlpi_name;
    bool empty = name == nullptr || name[0] == 0;
    // The loader reports the main program first and with an empty name, so its path must come from
    // /proc. A bias of zero marks a program linked at a fixed address.
    if (info->dlpi_addr == 0 || (w->first && empty)) {
        lib.name = current_exe();
    } else {
        usize n = 0;
        while (name != nullptr && name[n] != 0) ++n;
        push_cstr(lib.name, {reinterpret_cast<const u8*>(name), n});
    }
    w->first = false;
    // Headers are recorded whatever their type, since resolve() looks only at ranges; one of
    // length zero can never match there.
    if (info->dlpi_phdr != nullptr)
        for (usize i = 0; i < info->dlpi_phnum; ++i)
            lib.segments.push(Segment{static_cast<uintptr_t>(info->dlpi_phdr[i].p_vaddr),
                                      static_cast<uintptr_t>(info->dlpi_phdr[i].p_memsz)});
    w->cache->libraries.push(static_cast<Library&&>(lib));
    return 0;
}

Cache& cache() {
    // The list is a snapshot from the first use: an object loaded afterwards is not in it, and its
    // addresses yield no symbols. CACHE is set only once the list is complete.
    if (CACHE == nullptr) {
        Cache* c = new (CACHE_STORAGE) Cache();
        Walk w{c};
        ::dl_iterate_phdr(library_callback, &w);
        CACHE = c;
    }
    return *CACHE;
}

// gnu_debuglink's checksum: the CRC-32 of zlib and of the link's writer.
u32 crc32(Slice<const u8> data) {
    u32 table[256];
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        // The polynomial is in reflected form, lowest bit first, which is why everything shifts to
        // the right.
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    u32 crc = 0xFFFFFFFFu;
    for (u8 b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

const char* cstr(const Vec8& v) { return reinterpret_cast<const char*>(v.as_ptr()); }

// 0: not yet known; 1: the debug root is a directory; 2: it is not.
constinit u8 DEBUG_PATH_EXISTS = 0;

// Asks the file system once and remembers the answer until set_debug_root_for_tests resets it.
bool debug_path_exists() {
    if (DEBUG_PATH_EXISTS == 0) DEBUG_PATH_EXISTS = mmap::is_directory(DEBUG_ROOT) ? 1 : 2;
    return DEBUG_PATH_EXISTS == 1;
}

void push_str(Vec8& v, Str s) { v.extend_from_slice(s.bytes(), s.len); }

Option<Vec8> build_id_path(Slice<const u8> id);

// The supplementary file that `altlink` names, relative to the directory of
// the file at `path`, or else by its build id; used only if its build id is
// the expected one.
Option<Mmap> supplementary(const char* path, const ::zelk::backtrace::object::AltLink& altlink) {
    auto matches = [&](const Mmap& m) {
        // A file that is not ELF, or that carries no build id, never matches.
        auto o = ::zelk::backtrace::elf::Object::parse(m.bytes());
        if (o.is_none()) return false;
        auto id = o->build_id();
        return id.is_some() && id->len == altlink.build_id.len &&
               __builtin_memcmp(id->ptr, altlink.build_id.ptr, id->len) == 0;
    };
    Vec8 p;
    if (altlink.name.ptr[0] == '/') {
        push_cstr(p, altlink.name);
    } else if (auto canonical = mmap::canonicalize(path)) {
        // The canonical path counts its final NUL, so the search starts there and walks back to
        // the last '/'. For "/a/b.so" it goes from index 7 to 2, and the first three bytes, "/a/",
        // are kept.
        usize slash = canonical->len() - 1;
        while (slash > 0 && (*canonical)[slash] != '/') --slash;
        p.extend_from_slice(canonical->as_ptr(), slash + 1);
        push_cstr(p, altlink.name);
    }
    if (!p.is_empty() && mmap::is_regular_file(cstr(p))) {
        if (auto m = Mmap::map(cstr(p)); m.is_some() && matches(*m)) return m;
    }
    // Also reached when the named file exists but has the wrong build id.
    if (auto by_id = build_id_path(altlink.build_id)) {
        if (auto m = Mmap::map(cstr(*by_id)); m.is_some() && matches(*m)) return m;
    }
    return None;
}

// A split unit's .dwo file: the path comes from the debugging information,
// so it gets the regular-file checks of every other lookup (Mmap::map opens
// without blocking, so a FIFO swapped in after the check is refused too).
Option<Slice<const u8>> map_split_file(const char* path) {
    if (!mmap::is_regular_file(path)) return None;
    auto m = Mmap::map(path);
    if (m.is_none()) return None;
    // Gives up the Mmap's ownership: the bytes now stay mapped until they are handed back to
    // unmap_raw, the other half of SPLIT_FILES.
    return Some(m->into_raw());
}

// Contexts are given the address of this pair, so it needs static lifetime.
constinit const ::zelk::backtrace::object::FileMapper SPLIT_FILES{map_split_file, Mmap::unmap_raw};

// The DWARF package of the object at `path`: the path with ".dwp" added to
// its extension, or as its extension when it has none.
Option<Mmap> dwarf_package(const char* path) {
    Vec8 p;
    push_str(p, Str::from_cstr(path));
    usize start = p.len();
    while (start > 0 && p[start - 1] != '/') --start;
    usize name = p.len() - start;
    // A path that ends in '/' or in ".." names no file to which an extension could be added.
    if (name == 0 || (name == 2 && p[start] == '.' && p[start + 1] == '.')) return None;
    // Appending covers both cases: "libm.so" becomes "libm.so.dwp" and "prog" becomes "prog.dwp".
    push_str(p, ".dwp");
    p.push(0);
    if (!mmap::is_regular_file(cstr(p))) return None;
    auto m = Mmap::map(cstr(p));
    if (m.is_none() || ::zelk::backtrace::elf::Object::parse(m->bytes()).is_none()) return None;
    return m;
}

// `path` is the file mapped (the object or its debug file), `library` the
// object's own path, beside which its package lies.
Option<Mapping> from_file(Mmap&& map, const char* path, const char* library) {
    Option<Mmap> sup;
    if (auto o = ::zelk::backtrace::elf::Object::parse(map.bytes())) {
        if (auto link = ::zelk::backtrace::object::debugaltlink(*o))
            sup = supplementary(path, *link);
    }
    Option<Mmap> package = dwarf_package(library);
    auto ctx =
        ObjectContext::new_(map.bytes(), sup.is_some() ? sup->bytes() : Slice<const u8>{},
                            package.is_some() ? package->bytes() : Slice<const u8>{}, &SPLIT_FILES);
    if (ctx.is_none()) return None;
    // The context already holds slices of these maps. Moving an Mmap passes on its ownership and
    // must leave the mapped bytes at their address.
    return Some(Mapping{static_cast<Mmap&&>(map), static_cast<Option<Mmap>&&>(sup),
                        static_cast<Option<Mmap>&&>(package), static_cast<ObjectContext&&>(*ctx)});
}

// A separate debug file; with a checksum, only if the file has it (a stale
// debug file would give wrong lines, which is worse than none).
Option<Mapping> new_debug(const char* library, const Vec8& debug_path, Option<u32> crc) {
    auto map = Mmap::map(cstr(debug_path));
    if (map.is_none()) return None;
    if (crc.is_some() && crc32(map->bytes()) != *crc) return None;
    return from_file(static_cast<Mmap&&>(*map), cstr(debug_path), library);
}

// DEBUG_ROOT/.build-id/xx/yyyy.debug
Option<Vec8> build_id_path(Slice<const u8> id) {
    // The first byte names the directory and the others the file, so at least two are needed. The
    // bytes ab cd ef give ".build-id/ab/cdef.debug".
    if (id.len < 2 || !debug_path_exists()) return None;
    const char* hex = "0123456789abcdef";
    Vec8 path;
    push_str(path, Str::from_cstr(DEBUG_ROOT));
    push_str(path, "/.build-id/");
    for (usize i = 0; i < id.len; ++i) {
        path.push(static_cast<u8>(hex[id.ptr[i] >> 4]));
        path.push(static_cast<u8>(hex[id.ptr[i] & 0xF]));
        if (i == 0) path.push('/');
    }
    push_str(path, ".debug");
    path.push(0);
    return Some(static_cast<Vec8&&>(path));
}

Option<Mapping> by_build_id(const char* library, Slice<const u8> id) {
    auto path = build_id_path(id);
    if (path.is_none()) return None;
    // No checksum is at hand on this route; the build id in the path is what ties the file to the
    // object.
    return new_debug(library, *path, None);
}

// The .gnu_debuglink file: beside the object, in .debug below it, or
// below the debug root.
Option<Mapping> by_debuglink(const char* object_path, Slice<const u8> link) {
    usize nul = 0;
    while (nul < link.len && link.ptr[nul] != 0) ++nul;
    // Rejects an empty name and one that has no terminating NUL within the section.
    if (nul == 0 || nul == link.len) return None;
    // The checksum follows the name's NUL at the next multiple of four: a name of 7 bytes puts it
    // at 8, and one of 8 bytes at 12. The next line makes sure that all four bytes lie inside the
    // section.
    usize at = (nul + 4) & ~usize{3};
    if (at + 4 > link.len) return None;
    u32 crc = ::zelk::backtrace::load<u32>(link.ptr + at);
    Slice<const u8> name{link.ptr, nul};
    auto canonical = mmap::canonicalize(object_path);
    if (canonical.is_none()) return None;
    usize slash = canonical->len() - 1;
    while (slash > 0 && (*canonical)[slash] != '/') --slash;
    if ((*canonical)[slash] != '/') return None;
    // For an object directly in the root this is empty, and the '/' that each attempt puts in the
    // middle still gives an absolute path.
    Slice<const u8> dir{canonical->as_ptr(), slash};  // without the final '/'
    auto attempt = [&](Str prefix, Slice<const u8> d, Str middle) -> Option<Mapping> {
        Vec8 p;
        push_str(p, prefix);
        p.extend_from_slice(d.ptr, d.len);
        push_str(p, middle);
        p.extend_from_slice(name.ptr, name.len);
        p.push(0);
        // A candidate that is missing, is the object itself or has the wrong checksum yields None,
        // and the next place is tried.
        if (!mmap::is_regular_file(cstr(p))) return None;
        // The object itself is no debug file of its own.
        if (p.len() == canonical->len() &&
            __builtin_memcmp(p.as_ptr(), canonical->as_ptr(), p.len()) == 0)
            return None;
        return new_debug(object_path, p, Some(crc));
    };
    if (auto m = attempt("", dir, "/")) return m;
    if (auto m = attempt("", dir, "/.debug/")) return m;
    if (debug_path_exists()) {
        // The object's whole directory is repeated below the root: for "/usr/bin" the file is
        // looked for in "/usr/lib/debug/usr/bin/".
        if (auto m = attempt(Str::from_cstr(DEBUG_ROOT), dir, "/")) return m;
    }
    return None;
}

Option<Mapping> new_mapping(const char* path) {
    auto map = Mmap::map(path);
    if (map.is_none()) return None;
    auto object = ::zelk::backtrace::elf::Object::parse(map->bytes());
    if (object.is_none()) return None;
    // The build id and the link name are slices of `map`, which stays mapped through both lookups.
    // When a separate debug file is found, the object's own mapping is released on return.
    if (auto id = object->build_id()) {
        if (auto m = by_build_id(path, *id)) return m;
    }
    if (const auto* s = object->section_by_name(".gnu_debuglink")) {
        if (auto link = object->raw_section(*s)) {
            if (auto m = by_debuglink(path, *link)) return m;
        }
    }
    return from_file(static_cast<Mmap&&>(*map), path, path);
}

// The mapping for library `index`, moved to the front of the list.
Mapping* mapping_for(Cache& c, usize index) {
    // The count stands for "not found". A library has at most one slot, because a slot is added
    // only after this search has missed.
    usize at = c.count;
    for (usize i = 0; i < c.count; ++i)
        if (c.mappings[i]->library == index) at = i;
    if (at == c.count) {
        auto m = new_mapping(cstr(c.libraries[index].name));
        // Loading comes before eviction, so a failure leaves the cache as it was. The failure is
        // not remembered, and the next address in this library tries again.
        if (m.is_none()) return nullptr;
        if (c.count == MAPPINGS_CACHE_SIZE) {
            c.mappings[MAPPINGS_CACHE_SIZE - 1] = None;  // the least recently used
            --c.count;
        }
        // A new entry goes to the end and is then moved to the front by the same steps as a hit.
        at = c.count++;
        c.mappings[at] = Some(Slot{index, static_cast<Mapping&&>(*m)});
    }
    // Takes the entry out and shifts those before it back by one: with A, B, C and a hit on C at
    // index 2, B moves to 2, A to 1, and C lands at 0.
    Option<Slot> hit = c.mappings[at].take();
    for (usize i = at; i > 0; --i) c.mappings[i] = c.mappings[i - 1].take();
    c.mappings[0] = static_cast<Option<Slot>&&>(hit);
    // Points into the cache array, so it is good only until the next call, which may move or drop
    // the entry.
    return &c.mappings[0]->mapping;
}

}  // namespace

void resolve(void* ip, void (*each)(void*, const Symbol&), void* ctx) {
    uintptr_t a = reinterpret_cast<uintptr_t>(ip);
    // A return address points just past its call and may already belong to the next line or
    // function; one byte back lies within the call itself. Zero is left alone, since it would wrap
    // around.
    if (a != 0) --a;
    Cache& c = cache();
    // The length stands for "not found" and also keeps the outer loop going until a segment
    // matches.
    usize index = c.libraries.len();
    for (usize i = 0; i < c.libraries.len() && index == c.libraries.len(); ++i) {
        const Library& lib = c.libraries[i];
        for (const Segment& s : lib.segments) {
            uintptr_t start = lib.bias + s.address;
            // The first test keeps the unsigned subtraction from wrapping. The end is exclusive: a
            // start of 0x1000 and a length of 0x200 cover 0x1000 to 0x11ff.
            if (start <= a && a - start < s.length) {
                index = i;
                break;
            }
        }
    }
    if (index == c.libraries.len()) return;
    // Taking off the bias gives the address as the file's own tables have it. The reported Symbol
    // carries this value, not the run-time address.
    uintptr_t rel = a - c.libraries[index].bias;
    Mapping* m = mapping_for(c, index);
    if (m == nullptr) return;
    m->ctx.resolve(rel, [&](const ::zelk::backtrace::object::Symbol& s) {
        Symbol sym{reinterpret_cast<void*>(rel), s.name, s.file, s.line, s.column};
        // The name and file are borrowed, so a callback that wants to keep them has to copy them.
        each(ctx, sym);
    });
}

// Does not create the cache: before the first resolve() the answer is 0.
usize cached_mappings() { return CACHE == nullptr ? 0 : CACHE->count; }

// Keeps the pointer, not a copy, so the string must outlive its use. Mappings already in the cache
// stay as they are.
void set_debug_root_for_tests(const char* root) {
    DEBUG_ROOT = root;
    DEBUG_PATH_EXISTS = 0;
}

// Bypasses the cache and the list of libraries. The address is taken as the file has it, with no
// bias and no step back by one. The mapping ends on return, and with it the strings passed to
// `each`.
void resolve_in_file(const char* path, u64 address, void (*each)(void*, const Symbol&), void* ctx) {
    auto m = new_mapping(path);
    if (m.is_none()) return;
    m->ctx.resolve(address, [&](const ::zelk::backtrace::object::Symbol& s) {
        Symbol sym{reinterpret_cast<void*>(address), s.name, s.file, s.line, s.column};
        each(ctx, sym);
    });
}

}  // namespace resolver

}  // namespace zelk::std::backtrace_zq::symbolize
