// Captured backtraces and the resolver inside one process: capture, lazy
// resolution, the Display and Debug forms, symbol names, and the cache of
// mapped objects.
#include "std/src/backtrace.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "../core/format_to_string.hpp"
#include "backtrace/src/elf.hpp"
#include "std/src/backtrace_zq/symbolize.hpp"
#include "std/src/sys/backtrace/mod.hpp"
#include "support/program.hpp"

namespace {

namespace zb = zelk::std::backtrace;
namespace zs = zelk::std::backtrace_zq::symbolize;
namespace zf = zelk::core::fmt;

// Kept out of line so that it has a frame of its own: the tests below look for its name in what
// was captured.
[[gnu::noinline]] zb::Backtrace capture_here() {
    zb::Backtrace b = zb::Backtrace::force_capture();
    // An empty barrier after the call, so that force_capture can't become a tail call that drops
    // this function's frame from the stack.
    asm volatile("" ::: "memory");
    return b;
}

TEST(Backtrace, ForceCaptureStartsAtTheCaller) {
    zb::Backtrace b = capture_here();
    ASSERT_EQ(b.status(), zb::BacktraceStatus::Captured);
    ASSERT_FALSE(b.frames().is_empty());
    // The plain form hides the capture frames and numbers from the first caller, so frame 0 must
    // be capture_here. Only the text before the first newline is searched for it, as a match in a
    // later frame would prove nothing.
    std::string shown = zelk_test::format(zf::format_args<"{}">(b));
    // The first line is the caller of force_capture; the alternate form
    // also shows the capture machinery.
    EXPECT_EQ(shown.rfind("   0: ", 0), 0u) << shown;
    EXPECT_NE(shown.substr(0, shown.find('\n')).find("capture_here"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("force_capture"), std::string::npos) << shown;
    std::string full = zelk_test::format(zf::format_args<"{:#}">(b));
    EXPECT_NE(full.find("force_capture"), std::string::npos) << full;
    EXPECT_NE(full.find(" - "), std::string::npos);
    EXPECT_EQ(full.find("stack backtrace"), std::string::npos);
}

TEST(Backtrace, FramesAreResolvedOnFirstUse) {
    zb::Backtrace b = capture_here();
    auto frames = b.frames();
    // Reading frames() is what triggers resolution. Names are built from pointer and length and
    // matched by substring, since the full symbol also carries its namespace.
    size_t with_symbols = 0;
    std::set<std::string> names;
    for (const zb::BacktraceFrame& f : frames) {
        if (!f.symbols.is_empty()) ++with_symbols;
        for (const zb::BacktraceSymbol& s : f.symbols)
            if (s.name.is_some())
                names.insert(
                    std::string(reinterpret_cast<const char*>(s.name->as_ptr()), s.name->len()));
    }
    EXPECT_GT(with_symbols, 2u);
    bool found = false;
    for (const std::string& n : names) found = found || n.find("capture_here") != std::string::npos;
    // Comparing the pointers, not the contents, shows that the second call hands out the same
    // storage.
    EXPECT_TRUE(found);
    // Resolved once: a second look gives the same frames.
    EXPECT_EQ(b.frames().ptr, frames.ptr);
}

// A thread that holds the backtrace lock (one writing a report) can still
// capture and resolve: it does not wait for itself.
TEST(Backtrace, CaptureWhileHoldingTheLock) {
    // Held until the end of the test, so both the capture and the resolution behind frames() run
    // with the lock already taken by this thread. The last check shows that neither of them
    // released it on the way out.
    auto guard = zelk::std::sys::backtrace::lock();
    zb::Backtrace b = capture_here();
    EXPECT_EQ(b.status(), zb::BacktraceStatus::Captured);
    EXPECT_FALSE(b.frames().is_empty());
    EXPECT_TRUE(zelk::std::sys::backtrace::held_by_current_thread());
}

TEST(Backtrace, DebugForms) {
    zb::Backtrace b = capture_here();
    std::string d = zelk_test::format(zf::format_args<"{:?}">(b));
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(d.rfind("Backtrace [{ fn: \"", 0), 0u) << d;
    EXPECT_NE(d.find("capture_here"), std::string::npos);
    EXPECT_NE(d.find(", file: \""), std::string::npos);
    EXPECT_NE(d.find(", line: "), std::string::npos);
    EXPECT_EQ(d.back(), ']');

    // A disabled backtrace has no frames, and its two forms print fixed texts that differ from
    // each other.
    zb::Backtrace off = zb::Backtrace::disabled();
    EXPECT_EQ(off.status(), zb::BacktraceStatus::Disabled);
    EXPECT_EQ(zelk_test::format(zf::format_args<"{}">(off)), "disabled backtrace");
    EXPECT_EQ(zelk_test::format(zf::format_args<"{:?}">(off)), "<disabled>");
    EXPECT_TRUE(off.frames().is_empty());

    // With only the line set, the name falls back to <unknown> and the file part is left out, not
    // printed empty.
    zb::BacktraceSymbol unknown;
    unknown.lineno = zelk::Some(zelk::u32{7});
    EXPECT_EQ(zelk_test::format(zf::format_args<"{:?}">(unknown)), "{ fn: <unknown>, line: 7 }");
}

TEST(Backtrace, FrameDebugShowsIpAndSymbolAddress) {
    zb::Backtrace b = capture_here();
    ASSERT_FALSE(b.frames().is_empty());
    const zb::Frame& f = b.frames().ptr[0].frame;
    std::string d = zelk_test::format(zf::format_args<"{:?}">(f));
    // With 64-bit pointers the text needs at most 68 characters: 32 fixed ones and two pointers of
    // up to 18 each.
    char expected[128];
    snprintf(expected, sizeof expected, "Frame { ip: %p, symbol_address: %p }", f.ip(),
             f.symbol_address());
    EXPECT_EQ(d, expected);
    // Cloned values: the symbol address is the start of the function.
    EXPECT_LE(reinterpret_cast<uintptr_t>(f.symbol_address()), reinterpret_cast<uintptr_t>(f.ip()));
}

TEST(SymbolName, DemangledOrLossy) {
    // The bytes of a symbol, then what {}, {:#} and {:?} must print for it.
    struct Case {
        std::string raw, full, alt, debug;
    };
    // The alternate form drops the hash of a legacy name and the crate number of a v0 name. That
    // number is base 62: 1234 is 246206, plus one for the closing underscore and one for the s
    // prefix gives 246208, or 3c1c0 in hex. Names that don't demangle pass through, with quotes in
    // the Debug form. There the byte FF is escaped, while Display replaces it with U+FFFD.
    const Case cases[] = {
        {"_ZN4core3fmt5write17h0123456789abcdefE", "core::fmt::write::h0123456789abcdef",
         "core::fmt::write", "core::fmt::write::h0123456789abcdef"},
        {"_RNvCs1234_5mypkg3foo", "mypkg[3c1c0]::foo", "mypkg::foo", "mypkg[3c1c0]::foo"},
        {"plain_c_name", "plain_c_name", "plain_c_name", "\"plain_c_name\""},
        {"bad\xffname", "bad\xEF\xBF\xBDname", "bad\xEF\xBF\xBDname", "\"bad\\xFFname\""},
    };
    for (const Case& c : cases) {
        zs::SymbolName n({reinterpret_cast<const zelk::u8*>(c.raw.data()), c.raw.size()});
        EXPECT_EQ(zelk_test::format(zf::format_args<"{}">(n)), c.full);
        EXPECT_EQ(zelk_test::format(zf::format_args<"{:#}">(n)), c.alt);
        EXPECT_EQ(zelk_test::format(zf::format_args<"{:?}">(n)), c.debug);
    }
}

TEST(Resolver, AddressInNoObjectGivesNothing) {
    auto guard = zelk::std::sys::backtrace::lock();
    int calls = 0;
    // Address 16 lies in the lowest page, where no object is loaded, so the callback must not run
    // at all.
    zs::resolver::resolve(reinterpret_cast<void*>(uintptr_t{16}),
                          [&](const zs::Symbol&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// A function of each of several loaded objects.
std::vector<void*> functions_in_objects() {
    std::vector<void*> out;
    for (const char* sym :
         {"malloc", "_Unwind_Backtrace", "_ZSt9terminatev", "__tls_get_addr", "cos"}) {
        // A symbol that isn't found is skipped, so the list can be shorter on some systems.
        void* p = dlsym(RTLD_DEFAULT, sym);
        if (p != nullptr) out.push_back(p);
    }
    out.push_back(reinterpret_cast<void*>(&functions_in_objects));
    // Kept last: the eviction test takes fns.back() as the function whose name it knows.
    out.push_back(reinterpret_cast<void*>(&zb::Backtrace::force_capture));
    return out;
}

TEST(Resolver, FiveObjectsEvictTheLeastRecentlyUsed) {
    auto fns = functions_in_objects();
    // Counted by path, because several functions may share an object. Fewer than five would fit in
    // the four cache slots and evict nothing.
    std::set<std::string> objects;
    for (void* f : fns) {
        Dl_info info;
        if (dladdr(f, &info) != 0) objects.insert(info.dli_fname);
    }
    if (objects.size() < 5) GTEST_SKIP() << "fewer than five objects loaded";
    auto guard = zelk::std::sys::backtrace::lock();
    auto names_at = [](void* f) {
        std::string name;
        // A return address just after the function's first byte.
        zs::resolver::resolve(static_cast<char*>(f) + 1, [&](const zs::Symbol& s) {
            // One address can yield several symbols when calls were inlined; the first one is
            // kept.
            if (name.empty() && s.name().is_some())
                name = zelk_test::format(zf::format_args<"{}">(*s.name()));
        });
        return name;
    };
    std::string first = names_at(fns.back());
    EXPECT_NE(first.find("force_capture"), std::string::npos) << first;
    // At least five objects are visited but four mappings remain, so something was evicted during
    // the walk.
    for (void* f : fns) (void)names_at(f);
    EXPECT_EQ(zs::resolver::cached_mappings(), 4u);
    // Rebuilt after its eviction, with the same answer.
    EXPECT_EQ(names_at(fns.back()), first);
    EXPECT_EQ(zs::resolver::cached_mappings(), 4u);
}

std::string fixture(const std::string& name) {
    return zelk_test::binary_dir() + "/tests/backtrace/fixtures/" + name;
}

// The first frame at `address` of the object at `path`: name, file, line.
std::string first_frame(const std::string& path, zelk::u64 address) {
    std::string out;
    zs::resolver::resolve_in_file(path.c_str(), address, [&](const zs::Symbol& s) {
        // Once a frame is stored the text holds three tabs, so it is never empty again and later
        // frames are ignored, even if the first had no name.
        if (!out.empty()) return;
        out = std::string(reinterpret_cast<const char*>(s.name_bytes.ptr), s.name_bytes.len) +
              "\t" + std::string(reinterpret_cast<const char*>(s.file.ptr), s.file.len) + "\t" +
              std::to_string(s.line) + "\t" + std::to_string(s.column);
    });
    return out;
}

TEST(Resolver, DebugFileFoundByBuildId) {
    // An address and its answer from the unstripped build's reference.
    std::ifstream ref(fixture("dwarf5.ref"));
    std::string line;
    // Only the first line is used: address, name, file, line and column, split by tabs. The
    // address is hex, so 1139 means 4409. Line and column stay text, as first_frame returns text.
    ASSERT_TRUE(std::getline(ref, line));
    std::istringstream fields(line);
    std::string addr, name, file, lno, col;
    std::getline(fields, addr, '\t');
    std::getline(fields, name, '\t');
    std::getline(fields, file, '\t');
    std::getline(fields, lno, '\t');
    std::getline(fields, col, '\t');
    zelk::u64 address = std::stoull(addr, nullptr, 16);

    std::ifstream in(fixture("buildid"), std::ios::binary);
    std::vector<zelk::u8> bytes{std::istreambuf_iterator<char>(in), {}};
    auto o = zelk::backtrace::elf::Object::parse({bytes.data(), bytes.size()});
    ASSERT_TRUE(o.is_some());
    auto id = o->build_id();
    ASSERT_TRUE(id.is_some());
    // The first byte names a directory and the others the file, so one byte wouldn't do. An id of
    // ab cd ef becomes .build-id/ab/cdef.debug.
    ASSERT_GE(id->len, 2u);
    char hex[3];
    std::string rest;
    for (size_t i = 1; i < id->len; ++i) {
        snprintf(hex, sizeof hex, "%02x", id->ptr[i]);
        rest += hex;
    }
    // The buffer still holds the last byte of the id; it is reused here for the first.
    snprintf(hex, sizeof hex, "%02x", id->ptr[0]);
    std::string root = zelk_test::temp_dir();
    std::string dir = root + "/.build-id/" + hex;
    ASSERT_EQ(mkdir((root + "/.build-id").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);

    // Without the tree: the symbol table only.
    zs::resolver::set_debug_root_for_tests(root.c_str());
    // Asked before the link exists, then again after. The second answer has file and line, so the
    // earlier miss must not be remembered.
    EXPECT_EQ(first_frame(fixture("buildid"), address), name + "\t\t0\t0");
    ASSERT_EQ(symlink(fixture("buildid.debug").c_str(), (dir + "/" + rest + ".debug").c_str()), 0);
    EXPECT_EQ(first_frame(fixture("buildid"), address),
              name + "\t" + file + "\t" + lno + "\t" + col);
    zs::resolver::set_debug_root_for_tests("/usr/lib/debug");
}

}  // namespace
