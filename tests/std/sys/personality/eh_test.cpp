// The reader of compiler-emitted exception tables, on hand-built tables.
#include "std/src/sys/personality/dwarf/eh.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

namespace eh = zelk::std::sys::personality::dwarf::eh;
using Kind = eh::EHAction::Kind;

// Builds exception tables byte by byte and hands them to find_eh_action with a made-up instruction
// address. Chained calls append encoded fields; standard_table makes a table with several records,
// and one_record varies the header and the call-site encoding around a single record. The at
// function supplies the matching context, with addresses that are only computed with, so no real
// code needs to exist there. Tests then compare the kind of action and the landing pad, or expect
// an error for encodings the reader must refuse.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& uleb(uint64_t v) {
        // The loop runs at least once, so zero still yields a byte. 300 becomes 0xAC 0x02: the low
        // seven bits with the continuation bit, then the rest.
        do {
            uint8_t byte = v & 0x7F;
            v >>= 7;
            b.push_back(byte | (v != 0 ? 0x80 : 0));
        } while (v != 0);
        return *this;
    }
    Bytes& sleb(int64_t v) {
        for (bool more = true; more;) {
            uint8_t byte = v & 0x7F;
            v >>= 7;
            // Stops only when the remaining bits are pure sign and bit 6 of this byte agrees with
            // it. 64 therefore needs two bytes, 0xC0 0x00, as 0x40 alone would read back as -64;
            // -1 fits in 0x7F.
            more = !((v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40)));
            b.push_back(byte | (more ? 0x80 : 0));
        }
        return *this;
    }
    template <class T>
    Bytes& raw(T v) {
        // Copies the value in the machine's byte order without padding, so fields may be unaligned
        // in the table.
        uint8_t tmp[sizeof v];
        std::memcpy(tmp, &v, sizeof v);
        b.insert(b.end(), tmp, tmp + sizeof v);
        return *this;
    }
    Bytes& append(const Bytes& o) {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
};

constexpr uintptr_t FUNC = 0x400000;
// Kept at namespace scope so that the captureless lambda in at can read it; zero means there is no
// text base.
uintptr_t text_base = 0;

eh::EHContext at(uintptr_t offset, uintptr_t func = FUNC) {
    return {func + offset, func, [](const void*) -> uintptr_t { return text_base; },
            [](const void*) -> uintptr_t { return 0; }, nullptr};
}

// Five records with ULEB128 fields, then the action table.
Bytes standard_table() {
    // Each record holds start, length, landing pad and action, with the first and third relative
    // to the function. Ranges exclude their end, and the gap before 0x10 is deliberate: addresses
    // no record covers must give Terminate.
    Bytes cs;
    cs.uleb(0x10).uleb(0x10).uleb(0x40).uleb(0);  // clean-up
    cs.uleb(0x20).uleb(0x10).uleb(0).uleb(0);     // no landing pad
    cs.uleb(0x30).uleb(0x10).uleb(0x50).uleb(1);  // action 1: catch
    cs.uleb(0x40).uleb(0x10).uleb(0x60).uleb(3);  // action 3: filter
    cs.uleb(0x50).uleb(0x08).uleb(0x70).uleb(5);  // action 5: type index 0
    Bytes t;
    t.u8(0xFF).u8(0xFF).u8(0x01).uleb(cs.b.size()).append(cs);
    // Each value fits in one byte, and a record's action number is a byte position counted from 1.
    // Action 1 thus reads 1 (catch), action 3 reads -1 (filter) and action 5 reads 0 (clean-up).
    t.sleb(1).sleb(0).sleb(-1).sleb(0).sleb(0).sleb(0);
    return t;
}

TEST(FindEhAction, RecordsByAddress) {
    Bytes t = standard_table();
    const struct {
        uintptr_t offset;
        Kind kind;
        uintptr_t pad;  // offset from FUNC
    } cases[] = {
        {0x08, Kind::Terminate, 0},  {0x10, Kind::Cleanup, 0x40}, {0x1F, Kind::Cleanup, 0x40},
        {0x20, Kind::None, 0},       {0x30, Kind::Catch, 0x50},   {0x4F, Kind::Filter, 0x60},
        {0x50, Kind::Cleanup, 0x70}, {0x58, Kind::Terminate, 0},  {0x1000, Kind::Terminate, 0},
    };
    for (const auto& c : cases) {
        auto r = eh::find_eh_action(t.b.data(), at(c.offset));
        ASSERT_TRUE(r.is_ok()) << c.offset;
        EXPECT_EQ(r.value().kind, c.kind) << std::hex << c.offset;
        if (c.kind == Kind::Cleanup || c.kind == Kind::Catch || c.kind == Kind::Filter) {
            EXPECT_EQ(r.value().landing_pad, FUNC + c.pad) << std::hex << c.offset;
        }
    }
}

// A missing table differs from a table that lacks the address: the first gives None, the second
// Terminate.
TEST(FindEhAction, NoTableNeverStops) {
    auto r = eh::find_eh_action(nullptr, at(0x10));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().kind, Kind::None);
}

// One clean-up record covering [0, 0x10) with landing pad 0x8, after the
// given header bytes.
Bytes one_record(Bytes header, uint8_t cs_encoding) {
    Bytes cs;
    switch (cs_encoding) {
        case 0x02:
            cs.raw<uint16_t>(0).raw<uint16_t>(0x10).raw<uint16_t>(0x8);
            break;
        case 0x0A:
            cs.raw<int16_t>(0).raw<int16_t>(0x10).raw<int16_t>(0x8);
            break;
        case 0x03:
        // Written with the same bytes as 0x03, so only the encoding byte can cause its refusal.
        case 0x1B:
            cs.raw<uint32_t>(0).raw<uint32_t>(0x10).raw<uint32_t>(0x8);
            break;
        case 0x09:
            cs.sleb(0).sleb(0x10).sleb(0x8);
            break;
        default:
            cs.uleb(0).uleb(0x10).uleb(0x8);
    }
    // The action field stays ULEB128 whatever encoding the other three use; 0 means clean-up only.
    cs.uleb(0);
    // The size is taken after the action is added, since the reader needs it to find where the
    // action table starts.
    header.u8(0xFF).u8(cs_encoding).uleb(cs.b.size()).append(cs);
    return header;
}

TEST(FindEhAction, CallSiteEncodings) {
    const struct {
        uint8_t encoding;
        bool ok;
    } cases[] = {{0x01, true}, {0x02, true},  {0x03, true},  {0x09, true},
                 {0x0A, true}, {0x1B, false}, {0x05, false}, {0x0D, false}};
    for (const auto& c : cases) {
        Bytes t = one_record(Bytes().u8(0xFF), c.encoding);
        auto r = eh::find_eh_action(t.b.data(), at(0x4));
        EXPECT_EQ(r.is_ok(), c.ok) << std::hex << int(c.encoding);
        if (c.ok) {
            EXPECT_EQ(r.value().kind, Kind::Cleanup);
            EXPECT_EQ(r.value().landing_pad, FUNC + 0x8);
        }
    }
}

TEST(FindEhAction, TypeTableOffsetIsSkipped) {
    Bytes cs;
    cs.uleb(0).uleb(0x10).uleb(0x8).uleb(1);
    Bytes t;
    // The offset 300 takes two bytes and points beyond this short table, so the reader must step
    // over it without following it.
    t.u8(0xFF).u8(0x9B).uleb(300).u8(0x01).uleb(cs.b.size()).append(cs).sleb(2).sleb(0);
    auto r = eh::find_eh_action(t.b.data(), at(0x4));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().kind, Kind::Catch);
}

TEST(FindEhAction, LandingPadBases) {
    // Relative, signed 4-byte: the offset counts from where it is stored.
    {
        Bytes t = one_record(Bytes().u8(0x1B).raw<int32_t>(-64), 0x01);
        auto r = eh::find_eh_action(t.b.data(), at(0x4));
        ASSERT_TRUE(r.is_ok());
        // The encoding byte comes first, so the offset sits at byte 1. With -64 and a pad of 8,
        // the result is 55 bytes before the table.
        uintptr_t stored_at = reinterpret_cast<uintptr_t>(t.b.data()) + 1;
        EXPECT_EQ(r.value().landing_pad, stored_at - 64 + 0x8);
    }
    // Relative, signed 2-byte: a negative offset is sign-extended.
    {
        // -300 is stored as 0xFED4, which would read as 65236 without sign extension.
        Bytes t = one_record(Bytes().u8(0x1A).raw<int16_t>(-300), 0x01);
        auto r = eh::find_eh_action(t.b.data(), at(0x4));
        ASSERT_TRUE(r.is_ok());
        uintptr_t stored_at = reinterpret_cast<uintptr_t>(t.b.data()) + 1;
        EXPECT_EQ(r.value().landing_pad, stored_at - 300 + 0x8);
    }
    // Absolute 8-byte pointer, then the same through an indirection.
    {
        uintptr_t base = 0x123400;
        Bytes t = one_record(Bytes().u8(0x00).raw<uint64_t>(base), 0x01);
        auto r = eh::find_eh_action(t.b.data(), at(0x4));
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(r.value().landing_pad, base + 0x8);
        static uint64_t cell = 0x777000;
        // The header holds the address of cell, and the base is the value loaded from there.
        Bytes ti =
            one_record(Bytes().u8(0x80).raw<uint64_t>(reinterpret_cast<uintptr_t>(&cell)), 0x01);
        auto ri = eh::find_eh_action(ti.b.data(), at(0x4));
        ASSERT_TRUE(ri.is_ok());
        EXPECT_EQ(ri.value().landing_pad, 0x777000u + 0x8);
    }
    // Text-relative: an offset on the unwinder's text base; with no base,
    // only a full pointer is acceptable.
    {
        Bytes t = one_record(Bytes().u8(0x23).raw<uint32_t>(0x100), 0x01);
        text_base = 0x500000;
        auto r = eh::find_eh_action(t.b.data(), at(0x4));
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(r.value().landing_pad, 0x500100u + 0x8);
        // The same table is read again without a base; this also restores the value other tests
        // expect.
        text_base = 0;
        EXPECT_TRUE(eh::find_eh_action(t.b.data(), at(0x4)).is_err());
    }
    // Function-relative needs a function start.
    {
        Bytes t = one_record(Bytes().u8(0x43).raw<uint32_t>(0x20), 0x01);
        auto r = eh::find_eh_action(t.b.data(), at(0x4));
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(r.value().landing_pad, FUNC + 0x20 + 0x8);
        // A function start of zero counts as unknown, so the same table is now an error.
        EXPECT_TRUE(eh::find_eh_action(t.b.data(), at(0x4, 0)).is_err());
    }
    // Applications 0x60 and 0x70 do not exist.
    for (uint8_t enc : {0x63, 0x73}) {
        // The low digit 3 is the 4-byte format accepted above, so the refusal comes from the upper
        // bits alone.
        Bytes t = one_record(Bytes().u8(enc).raw<uint32_t>(0), 0x01);
        EXPECT_TRUE(eh::find_eh_action(t.b.data(), at(0x4)).is_err()) << int(enc);
    }
}

}  // namespace
