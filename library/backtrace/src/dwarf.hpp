// The DWARF reader, versions 2 to 5: unit headers, abbreviation tables,
// attribute values of every form, address ranges (DW_AT_ranges in
// .debug_ranges and .debug_rnglists), line-number programs and the
// .debug_aranges index. Everything is read in place from section bytes and
// checked against their bounds; corrupt input gives fewer results, never a
// read outside a section.
#pragma once

#include "alloc/src/vec/mod.hpp"
#include "backtrace/src/reader.hpp"
#include "core/src/option.hpp"

namespace zelk::backtrace::dwarf {

// The sections of one object (a missing one is empty).
struct Sections {
    Bytes info, abbrev, str, line, line_str, addr, str_offsets, ranges, rnglists, aranges;
    // The supplementary file's string section (.gnu_debugaltlink, dwz).
    Bytes sup_str;
};

namespace tag {
inline constexpr u64 COMPILE_UNIT = 0x11, INLINED_SUBROUTINE = 0x1d, SUBPROGRAM = 0x2e,
                     PARTIAL_UNIT = 0x3c, SKELETON_UNIT = 0x4a;
}
namespace at {
inline constexpr u64 NAME = 0x03, STMT_LIST = 0x10, LOW_PC = 0x11, HIGH_PC = 0x12, COMP_DIR = 0x1b,
                     ABSTRACT_ORIGIN = 0x31, SPECIFICATION = 0x47, RANGES = 0x55,
                     CALL_COLUMN = 0x57, CALL_FILE = 0x58, CALL_LINE = 0x59, LINKAGE_NAME = 0x6e,
                     STR_OFFSETS_BASE = 0x72, ADDR_BASE = 0x73, RNGLISTS_BASE = 0x74,
                     DWO_NAME = 0x76, MIPS_LINKAGE_NAME = 0x2007, GNU_DWO_NAME = 0x2130,
                     GNU_DWO_ID = 0x2131, GNU_RANGES_BASE = 0x2132, GNU_ADDR_BASE = 0x2133;
}

struct AttrSpec {
    u64 name;
    u64 form;
    i64 implicit_const;
};

struct Abbrev {
    u64 code;
    u64 tag;
    bool has_children;
    u32 first_attr;  // index into Abbrevs::attrs
    u32 attr_count;
    // The bytes of its attributes when every form has a fixed size in the
    // unit (Abbrevs::set_sizes), else VARIABLE_SIZE.
    u32 fixed_size = VARIABLE_SIZE;
    static constexpr u32 VARIABLE_SIZE = 0xFFFFFFFF;
};

// One unit's abbreviation table.
class Abbrevs {
public:
    // False when the table is malformed.
    ZELK_EXPORT bool parse(Bytes section, u64 offset);
    ZELK_EXPORT const Abbrev* find(u64 code) const;
    // Works out each abbreviation's fixed size for a unit of these sizes,
    // so that entries without interest are skipped in one step.
    ZELK_EXPORT void set_sizes(u8 address_size, bool dwarf64, u16 version);
    Slice<const AttrSpec> attrs_of(const Abbrev& a) const {
        return {attrs_.as_ptr() + a.first_attr, a.attr_count};
    }

private:
    alloc::vec::Vec<Abbrev> list_;
    alloc::vec::Vec<AttrSpec> attrs_;
    bool dense_ = true;  // list_[i].code == i + 1
};

// What an attribute value refers to; the reader resolves indexes and
// offsets only when asked, through the unit.
enum class Value : u8 {
    None,
    Udata,          // constants, flags
    Sdata,          // signed constants
    Addr,           // an address
    AddrIndex,      // index into .debug_addr
    String,         // inline string (bytes)
    StrOffset,      // offset into .debug_str
    LineStrOffset,  // offset into .debug_line_str
    StrIndex,       // index into .debug_str_offsets
    SupString,      // offset into the supplementary file's .debug_str
    UnitRef,        // offset from the unit's start
    InfoRef,        // offset into .debug_info
    SupRef,         // offset into the supplementary file's .debug_info
    SecOffset,      // offset into another section
    RnglistIndex,   // index into the unit's range-list offsets
    Block,
    Other,
};

struct Attr {
    u64 name;
    Value kind;
    u64 v;
    Bytes bytes;
};

struct Unit {
    u64 offset;   // of the header in .debug_info
    u64 end;      // one past the unit
    u64 entries;  // offset of the first entry
    u16 version;
    u8 unit_type;
    u8 address_size;
    bool dwarf64;
    u64 abbrev_offset;
    // From the root entry.
    u64 root_tag = 0;
    u64 low_pc = 0;
    Bytes name, comp_dir;
    Option<u64> stmt_list;
    u64 str_offsets_base = 0, addr_base = 0, rnglists_base = 0;
    bool has_rnglists_base = false;
    // Split DWARF: a skeleton names its split unit's file and identifier
    // (the header's in version 5, an attribute's in the GNU form of 4).
    Bytes dwo_name;
    Option<u64> dwo_id;
    // Added to DW_AT_ranges offsets: a version 4 split unit's are relative
    // to the DW_AT_GNU_ranges_base that its skeleton states.
    u64 ranges_base = 0;
    u64 split_ranges_base = 0;
    bool is_skeleton() const { return root_tag == tag::SKELETON_UNIT || !dwo_name.is_empty(); }
};

// Reads a unit header at `offset` of .debug_info; none when malformed.
ZELK_EXPORT Option<Unit> parse_unit_header(Bytes info, u64 offset);

// A cursor over the entries of one unit.
class EntryReader {
public:
    EntryReader(const Sections& s, const Unit& u, const Abbrevs& a) : s_(s), u_(u), a_(a) {}

    // Positions at `offset` in .debug_info (which must lie inside the unit).
    bool seek(u64 offset);
    u64 pos() const { return r_.pos(); }
    // Reads the next entry's code and abbreviation; a null abbreviation and
    // true mean the end of a sibling list. False: malformed or at the end.
    ZELK_EXPORT bool next(const Abbrev*& abbrev);
    // Steps over the current entry's attributes; false as for attrs().
    ZELK_EXPORT bool skip_attrs(const Abbrev& abbrev);
    // Reads the current entry's attributes, calling `each(const Attr&)`.
    template <class F>
    bool attrs(const Abbrev& abbrev, F&& each) {
        for (const AttrSpec& spec : a_.attrs_of(abbrev)) {
            Attr a{spec.name, Value::None, 0, {}};
            if (!value(spec.form, spec.implicit_const, a, 0)) return false;
            each(static_cast<const Attr&>(a));
        }
        return !r_.failed();
    }

private:
    ZELK_EXPORT bool value(u64 form, i64 implicit, Attr& a, u32 indirections);
    const Sections& s_;
    const Unit& u_;
    const Abbrevs& a_;
    Reader r_;
};

// Resolving values through the unit.
ZELK_EXPORT Option<Bytes> attr_string(const Sections& s, const Unit& u, const Attr& a);
ZELK_EXPORT Option<u64> attr_address(const Sections& s, const Unit& u, const Attr& a);
// The value of a reference as an offset into .debug_info (none for
// references into another file).
ZELK_EXPORT Option<u64> attr_info_offset(const Unit& u, const Attr& a);

// Reads the root entry's attributes into the unit (name, bases, line table).
ZELK_EXPORT bool read_root(const Sections& s, Unit& u, const Abbrevs& a);

struct Range {
    u64 begin, end;
};
// Calls `each(Range)` for every non-empty range of a DW_AT_ranges value;
// false when the list is malformed.
ZELK_EXPORT bool for_each_range(const Sections& s, const Unit& u, const Attr& ranges,
                                void (*each)(void*, Range), void* ctx);

// A line table, run once and kept.
struct LineRow {
    u64 address;
    u32 file;
    u32 line;
    u32 column;
};
struct LineSequence {
    u64 begin, end;
    u32 first_row, row_count;
};
struct FileEntry {
    Bytes name;
    u64 dir;
};
struct LineTable {
    u16 version = 0;
    alloc::vec::Vec<Bytes> dirs;
    alloc::vec::Vec<FileEntry> files;
    alloc::vec::Vec<LineRow> rows;
    alloc::vec::Vec<LineSequence> sequences;  // sorted by address

    // The row that covers `address`, if any.
    ZELK_EXPORT const LineRow* find(u64 address) const;
    // Appends the full path of file `index` (comp_dir, directory and name
    // joined as the producer wrote them) to `out`; false if there is none.
    ZELK_EXPORT bool file_path(u64 index, Bytes comp_dir, alloc::vec::Vec<u8>& out) const;
};
ZELK_EXPORT bool parse_line_table(const Sections& s, const Unit& u, u64 offset, LineTable& out);

// .debug_aranges: (begin, end, unit offset) sorted by begin.
struct ArangeEntry {
    u64 begin, end, unit;
};
ZELK_EXPORT void parse_aranges(Bytes aranges, alloc::vec::Vec<ArangeEntry>& out);

}  // namespace zelk::backtrace::dwarf
