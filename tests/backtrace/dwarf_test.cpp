// The DWARF reader and resolver on hand-built units whose entries loop:
// references that lead back to themselves, DW_FORM_indirect that names
// itself, a tree that never closes, an abbreviation table that never ends.
// Each lookup must end: references that loop give the function's frame
// without a name, entries that cannot be read give no frame at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backtrace/src/addr2line.hpp"

namespace {

namespace za = zelk::backtrace::addr2line;
namespace zd = zelk::backtrace::dwarf;

using Bytes = std::vector<zelk::u8>;

void put(Bytes& b, zelk::u64 v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<zelk::u8>(v >> (8 * i)));
}

// Abbreviations: 1 the unit (low_pc, high_pc as data4, children); 2 a
// function with an abstract origin (ref4); 3 a function whose name has the
// form DW_FORM_indirect; 4 a function with children (for nesting).
Bytes abbrevs(bool terminated) {
    Bytes a = {1, 0x11, 1, 0x11, 0x01, 0x12, 0x06, 0,    0,           // unit
               2, 0x2e, 0, 0x11, 0x01, 0x12, 0x06, 0x31, 0x13, 0, 0,  // origin
               3, 0x2e, 0, 0x11, 0x01, 0x12, 0x06, 0x03, 0x16, 0, 0,  // indirect
               4, 0x2e, 1, 0x11, 0x01, 0x12, 0x06, 0,    0};          // nesting
    if (terminated) a.push_back(0);
    return a;
}

struct Unit {
    Bytes info;
    // Offset of the next entry from the start of the unit.
    zelk::u64 here() const { return info.size(); }
    void entry(int code) { put(info, static_cast<zelk::u64>(code), 1); }
    void pc(zelk::u64 low, zelk::u64 len) {
        put(info, low, 8);
        put(info, len, 4);
    }
};

// A version 4 unit around `body`, which `fill` writes after the root entry.
template <class F>
Bytes unit(F&& fill) {
    Unit u;
    put(u.info, 0, 4);  // length, patched below
    put(u.info, 4, 2);
    put(u.info, 0, 4);
    put(u.info, 8, 1);
    u.entry(1);
    u.pc(0x1000, 0x100);
    fill(u);
    u.entry(0);
    zelk::u64 len = u.info.size() - 4;
    for (int i = 0; i < 4; ++i) u.info[i] = static_cast<zelk::u8>(len >> (8 * i));
    return u.info;
}

TEST(Dwarf, LoopingEntriesEndWithoutAName) {
    struct Case {
        const char* what;
        Bytes info;
        bool terminated_abbrevs;
        zelk::usize frames;
    };
    std::vector<Case> cases;
    cases.push_back({"origin refers to itself", unit([](Unit& u) {
                         zelk::u64 self = u.here();
                         u.entry(2);
                         u.pc(0x1000, 0x10);
                         put(u.info, self, 4);
                     }),
                     true, 1});
    cases.push_back({"two origins refer to each other", unit([](Unit& u) {
                         zelk::u64 a = u.here(), b = a + 17;
                         u.entry(2);
                         u.pc(0x1000, 0x10);
                         put(u.info, b, 4);
                         u.entry(2);
                         u.pc(0x2000, 0x10);
                         put(u.info, a, 4);
                     }),
                     true, 1});
    cases.push_back({"indirect form names itself", unit([](Unit& u) {
                         u.entry(3);
                         u.pc(0x1000, 0x10);
                         for (int i = 0; i < 64; ++i) u.info.push_back(0x16);
                     }),
                     true, 0});
    cases.push_back({"a tree that never closes", unit([](Unit& u) {
                         for (int i = 0; i < 5000; ++i) {
                             u.entry(4);
                             u.pc(0x1000, 0x10);
                         }
                     }),
                     true, 1});
    cases.push_back({"abbreviations without their end", unit([](Unit& u) {
                         u.entry(2);
                         u.pc(0x1000, 0x10);
                         put(u.info, 0, 4);
                     }),
                     false, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes info = c.info, abbrev = abbrevs(c.terminated_abbrevs);
        zd::Sections s{};
        s.info = {info.data(), info.size()};
        s.abbrev = {abbrev.data(), abbrev.size()};
        za::Context ctx = za::Context::new_(s);
        std::vector<std::string> names;
        zelk::usize n = ctx.find_frames(0x1008, [&](const za::Frame& f) {
            names.push_back(std::string(reinterpret_cast<const char*>(f.name.ptr), f.name.len));
            EXPECT_EQ(f.line, 0u);
        });
        // The function, when it could be read, is the only frame, and
        // nothing gives it a name.
        EXPECT_EQ(n, c.frames);
        EXPECT_EQ(names, std::vector<std::string>(c.frames, ""));
        EXPECT_EQ(ctx.find_frames(0x5000, [](const za::Frame&) {}), 0u);
    }
}

}  // namespace
