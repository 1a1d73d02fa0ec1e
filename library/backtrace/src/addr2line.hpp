// The address-to-line resolver: for an address of an object, the chain of
// functions that the DWARF information places there, innermost inlined call
// first, each with its source file, line and column. Units are indexed once;
// a unit's functions and line table are read on its first lookup and kept.
#pragma once

#include "alloc/src/vec/mod.hpp"
#include "backtrace/src/dwarf.hpp"
#include "core/src/option.hpp"

namespace zelk::backtrace::addr2line {

struct Frame {
    Bytes name;  // the linkage name if there is one; empty when unknown
    Bytes file;  // empty when unknown
    u32 line;    // 0 when unknown
    u32 column;  // 0 when unknown
};

class Context {
public:
    // Indexes the units; an object without (readable) debugging information
    // gives a context that finds nothing.
    ZELK_EXPORT static Context new_(const dwarf::Sections& sections);

    // Calls `each(const Frame&)` for every frame at `address`, innermost
    // first; returns their number. The frame's bytes live until the next
    // call on this context.
    template <class F>
    usize find_frames(u64 address, F&& each) {
        return find_frames_dyn(
            address, [](void* f, const Frame& fr) { (*static_cast<F*>(f))(fr); }, &each);
    }
    ZELK_EXPORT usize find_frames_dyn(u64 address, void (*each)(void*, const Frame&), void* ctx);

    // The supplementary file's entries, which references of the forms
    // DW_FORM_ref_sup and DW_FORM_GNU_ref_alt reach. It must outlive this.
    void set_supplementary(Context* sup) { sup_ = sup; }

    // Split DWARF: `load(self, skeleton)` gives the context of a skeleton
    // unit's split unit (from its .dwo file or the package), or null; it is
    // asked once per skeleton, and what it returns must outlive this.
    using SplitLoader = Context* (*)(void* self, const dwarf::Unit& skeleton);
    void set_split_loader(SplitLoader load, void* self) {
        split_loader_ = load;
        split_self_ = self;
    }
    // The context of the split unit that matches `skeleton` among the
    // sections of a .dwo file or of its package contribution; `sections`
    // carries the skeleton object's .debug_addr and .debug_ranges.
    ZELK_EXPORT static Context new_split(const dwarf::Sections& sections,
                                         const dwarf::Unit& skeleton);

    struct Inlined {
        u64 die;
        u32 depth;  // 1 for a call inlined into the function itself
        u32 first_range, range_count;
        u64 call_file, call_line, call_column;
    };
    struct Function {
        u64 die;
        u32 first_inlined, inlined_count;
    };
    struct AddrRange {
        u64 begin, end;
        u32 index;
    };
    struct UnitData {
        dwarf::Unit unit;
        dwarf::Abbrevs abbrevs;
        bool functions_read = false;
        bool lines_read = false;
        bool lines_ok = false;
        dwarf::LineTable lines;
        alloc::vec::Vec<Function> functions;
        alloc::vec::Vec<AddrRange> function_ranges;  // sorted by begin
        alloc::vec::Vec<Inlined> inlined;            // per function, in tree order
        alloc::vec::Vec<dwarf::Range> inlined_ranges;
        bool split_tried = false;
        Context* split = nullptr;
    };

private:
    dwarf::Sections s_;
    alloc::vec::Vec<UnitData> units_;
    alloc::vec::Vec<AddrRange> unit_ranges_;  // sorted by begin
    alloc::vec::Vec<u8> scratch_;
    Context* sup_ = nullptr;
    SplitLoader split_loader_ = nullptr;
    void* split_self_ = nullptr;

    UnitData* unit_for(u64 address);
    UnitData* unit_at(u64 info_offset);
    void read_functions(UnitData& u);
    const dwarf::LineTable* lines_of(UnitData& u);
    Bytes name_of(UnitData& u, u64 die, u32 hops);
    Bytes name_at(u64 info_offset, u32 hops);
    usize frames_in(UnitData& u, const dwarf::LineTable* lines, Bytes comp_dir, u64 address,
                    void (*each)(void*, const Frame&), void* ctx);
};

}  // namespace zelk::backtrace::addr2line
