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
using ::zelk::backtrace::object::ObjectContext;

struct Segment {
    uintptr_t address, length;
};

struct Library {
    Vec8 name;  // NUL-terminated
    ::zelk::alloc::vec::Vec<Segment> segments;
    uintptr_t bias;
};

struct Mapping {
    Mmap map;
    ObjectContext ctx;
};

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
    if (info->dlpi_addr == 0 || (w->first && empty)) {
        lib.name = current_exe();
    } else {
        usize n = 0;
        while (name != nullptr && name[n] != 0) ++n;
        push_cstr(lib.name, {reinterpret_cast<const u8*>(name), n});
    }
    w->first = false;
    if (info->dlpi_phdr != nullptr)
        for (usize i = 0; i < info->dlpi_phnum; ++i)
            lib.segments.push(Segment{static_cast<uintptr_t>(info->dlpi_phdr[i].p_vaddr),
                                      static_cast<uintptr_t>(info->dlpi_phdr[i].p_memsz)});
    w->cache->libraries.push(static_cast<Library&&>(lib));
    return 0;
}

Cache& cache() {
    if (CACHE == nullptr) {
        Cache* c = new (CACHE_STORAGE) Cache();
        Walk w{c};
        ::dl_iterate_phdr(library_callback, &w);
        CACHE = c;
    }
    return *CACHE;
}

Option<Mapping> new_mapping(const Library& lib) {
    auto map = Mmap::map(reinterpret_cast<const char*>(lib.name.as_ptr()));
    if (map.is_none()) return None;
    auto ctx = ObjectContext::new_(map->bytes());
    if (ctx.is_none()) return None;
    return Some(Mapping{static_cast<Mmap&&>(*map), static_cast<ObjectContext&&>(*ctx)});
}

// The mapping for library `index`, moved to the front of the list.
Mapping* mapping_for(Cache& c, usize index) {
    usize at = c.count;
    for (usize i = 0; i < c.count; ++i)
        if (c.mappings[i]->library == index) at = i;
    if (at == c.count) {
        auto m = new_mapping(c.libraries[index]);
        if (m.is_none()) return nullptr;
        if (c.count == MAPPINGS_CACHE_SIZE) {
            c.mappings[MAPPINGS_CACHE_SIZE - 1] = None;  // the least recently used
            --c.count;
        }
        at = c.count++;
        c.mappings[at] = Some(Slot{index, static_cast<Mapping&&>(*m)});
    }
    Option<Slot> hit = c.mappings[at].take();
    for (usize i = at; i > 0; --i) c.mappings[i] = c.mappings[i - 1].take();
    c.mappings[0] = static_cast<Option<Slot>&&>(hit);
    return &c.mappings[0]->mapping;
}

}  // namespace

void resolve(void* ip, void (*each)(void*, const Symbol&), void* ctx) {
    uintptr_t a = reinterpret_cast<uintptr_t>(ip);
    if (a != 0) --a;
    Cache& c = cache();
    usize index = c.libraries.len();
    for (usize i = 0; i < c.libraries.len() && index == c.libraries.len(); ++i) {
        const Library& lib = c.libraries[i];
        for (const Segment& s : lib.segments) {
            uintptr_t start = lib.bias + s.address;
            if (start <= a && a - start < s.length) {
                index = i;
                break;
            }
        }
    }
    if (index == c.libraries.len()) return;
    uintptr_t rel = a - c.libraries[index].bias;
    Mapping* m = mapping_for(c, index);
    if (m == nullptr) return;
    m->ctx.resolve(rel, [&](const ::zelk::backtrace::object::Symbol& s) {
        Symbol sym{reinterpret_cast<void*>(rel), s.name, s.file, s.line, s.column};
        each(ctx, sym);
    });
}

usize cached_mappings() { return CACHE == nullptr ? 0 : CACHE->count; }

void set_debug_root_for_tests(const char* root) { DEBUG_ROOT = root; }

}  // namespace resolver

}  // namespace zelk::std::backtrace_zq::symbolize
