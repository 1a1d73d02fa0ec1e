/*
 * Resolves an address to its chain of frames from DWARF data. new_ lists the units in section
 * order and gathers their address ranges into one sorted table; new_split builds the single-unit
 * context of a split unit. A lookup picks the unit by address, reads its functions, inlined calls
 * and line table on first use, and frames_in combines the three. Range tables refer to units and
 * functions by index, so those stay in the order they were pushed while the range tables are
 * sorted. Names come from a separate walk along the references between entries.
 */
#include "backtrace/src/addr2line.hpp"

#include "core/src/slice/sort/mod.hpp"

namespace zelk::backtrace::addr2line {

namespace {

using dwarf::Attr;
using dwarf::Value;

// The attributes of one entry that the resolver reads.
struct Die {
    // An attribute the entry lacks keeps its value-initialised Attr; die_ranges and name_of rely
    // on such a one having the kind Value::None.
    Attr low{}, high{}, ranges{}, name{}, linkage{}, origin{}, spec{};
    Attr call_file{}, call_line{}, call_column{};
};

bool read_die(dwarf::EntryReader& e, const dwarf::Abbrev& a, Die& d) {
    return e.attrs(a, [&](const Attr& x) {
        switch (x.name) {
            case dwarf::at::LOW_PC:
                d.low = x;
                break;
            case dwarf::at::HIGH_PC:
                d.high = x;
                break;
            case dwarf::at::RANGES:
                d.ranges = x;
                break;
            case dwarf::at::NAME:
                d.name = x;
                break;
            // Both spellings of the linkage name share one slot, so the later one in the entry
            // wins.
            case dwarf::at::LINKAGE_NAME:
            case dwarf::at::MIPS_LINKAGE_NAME:
                d.linkage = x;
                break;
            case dwarf::at::ABSTRACT_ORIGIN:
                d.origin = x;
                break;
            case dwarf::at::SPECIFICATION:
                d.spec = x;
                break;
            case dwarf::at::CALL_FILE:
                d.call_file = x;
                break;
            case dwarf::at::CALL_LINE:
                d.call_line = x;
                break;
            case dwarf::at::CALL_COLUMN:
                d.call_column = x;
                break;
            default:
                break;
        }
    });
}

// Tells a high_pc that is a length from one that is an address, and a call position stored as a
// plain number from any other form.
bool is_constant(const Attr& a) { return a.kind == Value::Udata || a.kind == Value::Sdata; }

// Calls `each(Range)` for the entry's address ranges.
template <class F>
void die_ranges(const dwarf::Sections& s, const dwarf::Unit& u, const Die& d, F&& each) {
    // A range list takes precedence over low and high. The result is ignored, so ranges already
    // passed to `each` before a failure stay in use.
    if (d.ranges.kind != Value::None) {
        (void)dwarf::for_each_range(
            s, u, d.ranges, [](void* f, dwarf::Range r) { (*static_cast<F*>(f))(r); }, &each);
        return;
    }
    auto low = dwarf::attr_address(s, u, d.low);
    if (low.is_none()) return;
    u64 high;
    // A constant high_pc counts from low_pc: low 0x1000 with high 0x40 gives the range 0x1000 to
    // 0x1040, end excluded.
    if (is_constant(d.high)) {
        high = *low + d.high.v;
    } else if (auto h = dwarf::attr_address(s, u, d.high)) {
        high = *h;
    } else {
        return;
    }
    // Empty and reversed ranges are dropped here, so `each` may treat a call as proof that the
    // entry has code.
    if (*low < high) each(dwarf::Range{*low, high});
}

// The index of the range that contains `address` in a table sorted by
// begin. Ranges rarely overlap; a few earlier ones are checked as well.
template <class T>
const T* search(const alloc::vec::Vec<T>& table, u64 address) {
    Slice<const T> v = table.as_slice();
    // After the loop, lo is the number of ranges that begin at or before the address, so the best
    // candidate is at lo - 1.
    usize lo = 0, hi = v.len;
    while (lo < hi) {
        usize mid = lo + (hi - lo) / 2;
        if (v.ptr[mid].begin <= address)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Going backwards prefers the range that begins latest. With [0x10,0x90) and [0x20,0x30),
    // address 0x40 gives lo = 2; the second range has ended by then, and the first one matches.
    for (usize i = lo, checked = 0; i > 0 && checked < 16; --i, ++checked)
        if (address < v.ptr[i - 1].end) return &v.ptr[i - 1];
    return nullptr;
}

// Sizes the per-level array in read_functions; an entry nested deeper ends the reading of that
// unit.
constexpr u32 MAX_TREE_DEPTH = 256;
// Bounds the inlined calls reported for one address. The chain is filled from the outermost call
// inwards, so the innermost ones beyond the limit are left out.
constexpr u32 MAX_CHAIN = 64;

}  // namespace

Context Context::new_(const dwarf::Sections& sections) {
    Context c;
    c.s_ = sections;
    u64 offset = 0;
    while (offset < sections.info.len) {
        auto unit = dwarf::parse_unit_header(sections.info, offset);
        // Without a readable header the start of the next unit is unknown, so the walk ends and
        // keeps the units found so far.
        if (unit.is_none()) break;
        // Must come before the `continue`s below, or a skipped unit would be parsed again forever.
        offset = unit->end;
        if (unit->unit_type == 2 || unit->unit_type == 6) continue;  // type units
        UnitData d;
        d.unit = *unit;
        if (!d.abbrevs.parse(sections.abbrev, d.unit.abbrev_offset)) continue;
        d.abbrevs.set_sizes(d.unit.address_size, d.unit.dwarf64, d.unit.version);
        if (!dwarf::read_root(sections, d.unit, d.abbrevs)) continue;
        // Units are pushed in ascending offset order, which the binary search in unit_at depends
        // on. All must be in place before the ranges are collected, since those store indexes into
        // this vector.
        c.units_.push(static_cast<UnitData&&>(d));
    }
    // The ranges that each unit states for itself.
    for (usize i = 0; i < c.units_.len(); ++i) {
        UnitData& u = c.units_[i];
        dwarf::EntryReader e(c.s_, u.unit, u.abbrevs);
        const dwarf::Abbrev* a;
        Die d;
        if (!e.seek(u.unit.entries) || !e.next(a) || a == nullptr || !read_die(e, *a, d)) continue;
        die_ranges(c.s_, u.unit, d, [&](dwarf::Range r) {
            c.unit_ranges_.push(AddrRange{r.begin, r.end, static_cast<u32>(i)});
        });
    }
    // .debug_aranges, where present, as well (a unit may state no range).
    alloc::vec::Vec<dwarf::ArangeEntry> ar;
    dwarf::parse_aranges(sections.aranges, ar);
    for (const dwarf::ArangeEntry& e : ar) {
        // unit_at gives null for a unit that was skipped above, and its ranges are then dropped.
        // The pointer difference is the unit's index.
        if (UnitData* u = c.unit_at(e.unit))
            c.unit_ranges_.push(AddrRange{e.begin, e.end, static_cast<u32>(u - c.units_.as_ptr())});
    }
    // search needs the table ordered by begin, so this has to follow the last push.
    core::slice::sort_unstable_by(
        c.unit_ranges_.as_slice(),
        [](const AddrRange& a, const AddrRange& b) { return a.begin < b.begin; });
    return c;
}

Context Context::new_split(const dwarf::Sections& sections, const dwarf::Unit& skeleton) {
    Context c;
    c.s_ = sections;
    u64 offset = 0;
    while (offset < sections.info.len) {
        auto unit = dwarf::parse_unit_header(sections.info, offset);
        if (unit.is_none()) break;
        offset = unit->end;
        // From version 5 on, just unit type 5 is accepted; earlier versions are not filtered by
        // type.
        if (unit->version >= 5 && unit->unit_type != 5) continue;
        UnitData d;
        d.unit = *unit;
        // What a split unit does not state for itself comes from its
        // skeleton, or is the start of its own contribution.
        d.unit.addr_base = skeleton.addr_base;
        d.unit.low_pc = skeleton.low_pc;
        d.unit.ranges_base = skeleton.split_ranges_base;
        if (unit->version >= 5) {
            // The bases point just past the table header. For 32-bit DWARF the string offsets
            // header is 4 + 2 + 2 = 8 bytes and the range list header 4 + 2 + 1 + 1 + 4 = 12; the
            // 64-bit length field adds 8 to each.
            d.unit.str_offsets_base = unit->dwarf64 ? 16 : 8;
            d.unit.rnglists_base = unit->dwarf64 ? 20 : 12;
            d.unit.has_rnglists_base = true;
        }
        if (!d.abbrevs.parse(sections.abbrev, d.unit.abbrev_offset)) continue;
        d.abbrevs.set_sizes(d.unit.address_size, d.unit.dwarf64, d.unit.version);
        if (!dwarf::read_root(sections, d.unit, d.abbrevs)) continue;
        // The ids are compared when both sides have one; a unit or skeleton without an id is
        // accepted as a match.
        if (skeleton.dwo_id.is_some() && d.unit.dwo_id.is_some() &&
            *skeleton.dwo_id != *d.unit.dwo_id)
            continue;
        c.units_.push(static_cast<UnitData&&>(d));
        // The first match ends the walk, so the context holds at most one unit. Its unit_ranges_
        // stays empty: callers go to units_[0] directly instead of searching by address.
        break;
    }
    return c;
}

Context::UnitData* Context::unit_at(u64 info_offset) {
    usize lo = 0, hi = units_.len();
    while (lo < hi) {
        usize mid = lo + (hi - lo) / 2;
        if (units_[mid].unit.offset <= info_offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return nullptr;
    UnitData& u = units_[lo - 1];
    // Skipped units leave gaps, so an offset past the end of the unit found belongs to none.
    return info_offset < u.unit.end ? &u : nullptr;
}

Context::UnitData* Context::unit_for(u64 address) {
    if (const AddrRange* r = search(unit_ranges_, address)) return &units_[r->index];
    return nullptr;
}

void Context::read_functions(UnitData& u) {
    if (u.functions_read) return;
    // Set before the work, so a unit that fails to read is not tried again on every lookup.
    u.functions_read = true;
    dwarf::EntryReader e(s_, u.unit, u.abbrevs);
    if (!e.seek(u.unit.entries)) return;
    // The inline depth of the entries at each tree level.
    u32 level[MAX_TREE_DEPTH];
    // The tree level of the next entry: raised after an entry with children, lowered by the null
    // entry that closes a list of siblings.
    u32 depth = 0;
    usize func = ~usize{0};
    u32 func_depth = 0;
    while (true) {
        u64 offset = e.pos();
        const dwarf::Abbrev* a;
        if (!e.next(a)) break;
        if (a == nullptr) {
            if (depth == 0) break;
            --depth;
            continue;
        }
        if (depth >= MAX_TREE_DEPTH) break;
        // An entry at the function's own level or above means the function's subtree is over.
        if (func != ~usize{0} && depth <= func_depth) func = ~usize{0};
        // Entries that are no inlined call pass their parent's inline depth on. A function has 0,
        // a block in it 0, a call in that block 1, and a call inside that call 2.
        u32 parent_inline = depth == 0 ? 0 : level[depth - 1];
        level[depth] = parent_inline;
        bool wanted = a->tag == dwarf::tag::SUBPROGRAM ||
                      (a->tag == dwarf::tag::INLINED_SUBROUTINE && func != ~usize{0});
        // Only functions and their inlined calls are read; the rest, most
        // of a unit, is stepped over.
        if (!wanted) {
            if (!e.skip_attrs(*a)) break;
            if (a->has_children) ++depth;
            continue;
        }
        Die d;
        if (!read_die(e, *a, d)) break;
        if (a->tag == dwarf::tag::SUBPROGRAM) {
            level[depth] = 0;
            // The ranges take this index before the function is pushed. That holds because the
            // push follows exactly when at least one range was reported.
            usize index = u.functions.len();
            bool any = false;
            die_ranges(s_, u.unit, d, [&](dwarf::Range r) {
                u.function_ranges.push(AddrRange{r.begin, r.end, static_cast<u32>(index)});
                any = true;
            });
            if (any) {
                // The function's inlined calls form one contiguous run starting here; frames_in
                // walks it by first_inlined and inlined_count.
                u.functions.push(Function{offset, static_cast<u32>(u.inlined.len()), 0});
                func = index;
                func_depth = depth;
            }
        } else if (a->tag == dwarf::tag::INLINED_SUBROUTINE && func != ~usize{0}) {
            Inlined in{offset,
                       parent_inline + 1,
                       static_cast<u32>(u.inlined_ranges.len()),
                       0,
                       is_constant(d.call_file) ? d.call_file.v : 0,
                       is_constant(d.call_line) ? d.call_line.v : 0,
                       is_constant(d.call_column) ? d.call_column.v : 0};
            die_ranges(s_, u.unit, d, [&](dwarf::Range r) {
                u.inlined_ranges.push(r);
                ++in.range_count;
            });
            u.inlined.push(in);
            ++u.functions[func].inlined_count;
            level[depth] = in.depth;
        }
        if (a->has_children) ++depth;
    }
    core::slice::sort_unstable_by(
        u.function_ranges.as_slice(),
        [](const AddrRange& x, const AddrRange& y) { return x.begin < y.begin; });
}

const dwarf::LineTable* Context::lines_of(UnitData& u) {
    if (!u.lines_read) {
        u.lines_read = true;
        // A failed parse leaves lines_ok false, so later lookups get null without another attempt.
        if (u.unit.stmt_list.is_some())
            u.lines_ok = dwarf::parse_line_table(s_, u.unit, *u.unit.stmt_list, u.lines);
    }
    return u.lines_ok ? &u.lines : nullptr;
}

// The linkage name found along the entry's origin or specification chain,
// else the first plain name.
Bytes Context::name_at(u64 info_offset, u32 hops) {
    // Lets another context, which knows just the offset, continue its chain here; `hops` carries
    // over so that the limit covers the whole chain.
    UnitData* u = unit_at(info_offset);
    return u != nullptr ? name_of(*u, info_offset, hops) : Bytes{};
}

Bytes Context::name_of(UnitData& from, u64 die, u32 hops) {
    // References may form a cycle; the hop limit ends it with an empty name.
    if (hops > 16) return Bytes{};
    UnitData* u = die >= from.unit.offset && die < from.unit.end ? &from : unit_at(die);
    if (u == nullptr) return Bytes{};
    dwarf::EntryReader e(s_, u->unit, u->abbrevs);
    const dwarf::Abbrev* a;
    Die d;
    if (!e.seek(die) || !e.next(a) || a == nullptr || !read_die(e, *a, d)) return Bytes{};
    if (auto l = dwarf::attr_string(s_, u->unit, d.linkage); l.is_some() && !l->is_empty())
        return *l;
    Bytes own;
    if (auto n = dwarf::attr_string(s_, u->unit, d.name)) own = *n;
    // The origin is followed first, and the specification if there is no origin.
    const Attr& next = d.origin.kind != Value::None ? d.origin : d.spec;
    Bytes r;
    if (auto off = dwarf::attr_info_offset(u->unit, next))
        r = name_of(*u, *off, hops + 1);
    else if (next.kind == Value::SupRef && sup_ != nullptr)
        r = sup_->name_at(next.v, hops + 1);
    // A plain name of our own wins over a plain name further down.
    if (!r.is_empty() &&
        (own.is_empty() || (r.len > 2 && r.ptr[0] == '_' && (r.ptr[1] == 'Z' || r.ptr[1] == 'R'))))
        return r;
    // Reached when the chain gave nothing, or a plain name while this entry has its own: `foo`
    // here and `bar` further down give `foo`, whereas `_ZN3barE` was returned above.
    return own;
}

usize Context::find_frames_dyn(u64 address, void (*each)(void*, const Frame&), void* ctx) {
    UnitData* u = unit_for(address);
    if (u == nullptr) return 0;
    // A skeleton keeps the line table; its split unit has the functions.
    const dwarf::LineTable* lines = lines_of(*u);
    if (u->unit.is_skeleton()) {
        if (!u->split_tried) {
            u->split_tried = true;
            if (split_loader_ != nullptr) u->split = split_loader_(split_self_, u->unit);
        }
        // The line table and directory still come from the skeleton. Without a loaded split unit,
        // the skeleton itself is searched.
        if (u->split != nullptr && !u->split->units_.is_empty())
            return u->split->frames_in(u->split->units_[0], lines, u->unit.comp_dir, address, each,
                                       ctx);
    }
    return frames_in(*u, lines, u->unit.comp_dir, address, each, ctx);
}

usize Context::frames_in(UnitData& u_, const dwarf::LineTable* lines, Bytes comp_dir, u64 address,
                         void (*each)(void*, const Frame&), void* ctx) {
    UnitData* u = &u_;
    read_functions(*u);
    const dwarf::LineRow* row = lines != nullptr ? lines->find(address) : nullptr;

    const AddrRange* fr = search(u->function_ranges, address);
    u32 chain[MAX_CHAIN];
    u32 n = 0;
    if (fr != nullptr) {
        const Function& f = u->functions[fr->index];
        // The inline depth looked for next. With depths 1, 2, 1, 2, 1 where the third and fourth
        // entries cover the address, the second is skipped as too deep, the two matches raise this
        // to 3, and the fifth ends the loop.
        u32 want = 1;
        for (u32 i = f.first_inlined; i < f.first_inlined + f.inlined_count && n < MAX_CHAIN; ++i) {
            const Inlined& in = u->inlined[i];
            if (in.depth < want) break;
            if (in.depth != want) continue;
            bool inside = false;
            for (u32 k = in.first_range; k < in.first_range + in.range_count; ++k) {
                const dwarf::Range& r = u->inlined_ranges[k];
                if (r.begin <= address && address < r.end) inside = true;
            }
            if (inside) {
                chain[n++] = i;
                ++want;
            }
        }
    } else if (row == nullptr) {
        // A line row alone still yields one frame, without a name.
        return 0;
    }

    u64 file = row != nullptr ? row->file : 0;
    u64 line = row != nullptr ? row->line : 0;
    u64 column = row != nullptr ? row->column : 0;
    bool have_file = row != nullptr;
    usize count = 0;
    // Goes outwards: with n = 2, i = 3 is chain[1], i = 2 is chain[0] and i = 1 is the function
    // itself.
    for (u32 i = n + 1; i > 0; --i) {
        u64 die;
        if (i > 1)
            die = u->inlined[chain[i - 2]].die;
        else
            die = fr != nullptr ? u->functions[fr->index].die : ~u64{0};
        Bytes name = die != ~u64{0} ? name_of(*u, die, 0) : Bytes{};
        // The path buffer is reused for each frame, so a callback that keeps the path has to copy
        // it.
        scratch_.clear();
        if (have_file && lines != nullptr) lines->file_path(file, comp_dir, scratch_);
        const alloc::vec::Vec<u8>& path = scratch_;
        Frame frame{name, path.as_slice(), static_cast<u32>(line), static_cast<u32>(column)};
        each(ctx, frame);
        ++count;
        // The position where this call was inlined is the position inside the next frame out.
        if (i > 1) {
            const Inlined& in = u->inlined[chain[i - 2]];
            file = in.call_file;
            line = in.call_line;
            column = in.call_column;
            have_file = true;
        }
    }
    return count;
}

}  // namespace zelk::backtrace::addr2line
