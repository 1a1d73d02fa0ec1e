/*
 * Decides what the unwinder should do with one frame by walking that frame's exception table.
 * find_eh_action reads the header, scans the call-site records for the one covering the address
 * and turns it into an action with a landing pad, while two helpers decode the numbers and
 * pointers. They all advance one shared reader, so fields must be consumed in table order even
 * when a value is not used.
 */
#include "std/src/sys/personality/dwarf/eh.hpp"

namespace zelk::std::sys::personality::dwarf::eh {

namespace {

using Offset = Result<usize, LsdaError>;

// Signed forms are widened through isize, so an sdata2 of -2 becomes 2^64 - 2 and a later base +
// offset wraps to base - 2.
Offset read_encoded_offset(DwarfReader& r, u8 encoding) {
    switch (encoding) {
        case DW_EH_PE_absptr:
        case DW_EH_PE_udata8:
        case DW_EH_PE_sdata8:
            return Ok(static_cast<usize>(r.read<u64>()));
        case DW_EH_PE_uleb128:
            return Ok(static_cast<usize>(r.read_uleb128()));
        case DW_EH_PE_udata2:
            return Ok(static_cast<usize>(r.read<u16>()));
        case DW_EH_PE_udata4:
            return Ok(static_cast<usize>(r.read<u32>()));
        case DW_EH_PE_sleb128:
            return Ok(static_cast<usize>(r.read_sleb128()));
        case DW_EH_PE_sdata2:
            return Ok(static_cast<usize>(static_cast<isize>(r.read<i16>())));
        case DW_EH_PE_sdata4:
            return Ok(static_cast<usize>(static_cast<isize>(r.read<i32>())));
        default:
            return Err(LsdaError{});
    }
}

// The low four bits of the encoding give the format, 0x70 the base and 0x80 a final dereference.
// 0x9B, for example, is a signed 4-byte offset from the field's own address, leading to a slot
// that holds the pointer.
Offset read_encoded_pointer(DwarfReader& r, const EHContext& c, u8 encoding) {
    if (encoding == DW_EH_PE_omit) return Err(LsdaError{});
    usize base = 0;
    bool has_base = true;
    switch (encoding & 0x70) {
        case DW_EH_PE_absptr:
            has_base = false;
            break;
        case DW_EH_PE_pcrel:
            // Taken before the value is read, since reading moves r.ptr past the field that the
            // offset is relative to.
            base = reinterpret_cast<usize>(r.ptr);
            break;
        case DW_EH_PE_textrel:
            base = c.get_text_start(c.env);
            has_base = base != 0;
            break;
        case DW_EH_PE_datarel:
            base = c.get_data_start(c.env);
            has_base = base != 0;
            break;
        case DW_EH_PE_funcrel:
            if (c.func_start == 0) return Err(LsdaError{});
            base = c.func_start;
            break;
        case DW_EH_PE_aligned: {
            usize a = reinterpret_cast<usize>(r.ptr);
            // Rounds up to a multiple of 8: at 0x1003 the reader skips 5 bytes to 0x1008.
            r.ptr += ((a + 7) & ~usize{7}) - a;
            has_base = false;
            break;
        }
        default:
            return Err(LsdaError{});
    }
    usize result;
    if (has_base) {
        Offset off = read_encoded_offset(r, encoding & 0x0F);
        if (off.is_err()) return off;
        result = base + off.value();
    } else {
        // Without a base only the plain 8-byte form is accepted, which also rejects an offset
        // whose text or data base came back as zero.
        if ((encoding & 0x0F) != 0) return Err(LsdaError{});
        result = static_cast<usize>(r.read<u64>());
    }
    if ((encoding & DW_EH_PE_indirect) != 0) {
        __builtin_memcpy(&result, reinterpret_cast<const void*>(result), sizeof result);
    }
    return Ok(result);
}

}  // namespace

Result<EHAction, LsdaError> find_eh_action(const u8* lsda, const EHContext& c) {
    if (lsda == nullptr) return Ok(EHAction{EHAction::None, 0});
    DwarfReader r(lsda);
    usize func_start = c.func_start;

    u8 start_encoding = r.read<u8>();
    usize lpad_base = func_start;
    if (start_encoding != DW_EH_PE_omit) {
        Offset base = read_encoded_pointer(r, c, start_encoding);
        if (base.is_err()) return Err(LsdaError{});
        lpad_base = base.value();
    }
    u8 ttype_encoding = r.read<u8>();
    if (ttype_encoding != DW_EH_PE_omit) r.read_uleb128();  // the type table is not needed

    u8 call_site_encoding = r.read<u8>();
    u64 call_site_table_length = r.read_uleb128();
    // Actions start right where the call-site table ends, so this pointer also ends the loop.
    const u8* action_table = r.ptr + call_site_table_length;

    while (r.ptr < action_table) {
        // Call-site fields are plain offsets: an application bit is malformed.
        if ((call_site_encoding & 0xF0) != 0) return Err(LsdaError{});
        Offset cs_start = read_encoded_offset(r, call_site_encoding);
        Offset cs_len = read_encoded_offset(r, call_site_encoding);
        Offset cs_lpad = read_encoded_offset(r, call_site_encoding);
        if (cs_start.is_err() || cs_len.is_err() || cs_lpad.is_err()) return Err(LsdaError{});
        u64 cs_action = r.read_uleb128();
        // The table is sorted by start: past the address means no record covers it.
        if (c.ip < func_start + cs_start.value()) break;
        // The range is half-open: func_start 0x1000, start 0x20 and length 0x10 cover 0x1020 to
        // 0x102F. A return address of 0x1030 must therefore arrive already lowered by one.
        if (c.ip < func_start + cs_start.value() + cs_len.value()) {
            // A covered call without a landing pad lets unwinding pass on, unlike an uncovered
            // one, which terminates.
            if (cs_lpad.value() == 0) return Ok(EHAction{EHAction::None, 0});
            usize lpad = lpad_base + cs_lpad.value();
            if (cs_action == 0) return Ok(EHAction{EHAction::Cleanup, lpad});
            // cs_action is a byte offset plus one, so 1 means the first byte of the action table.
            // Only the first action record is read.
            DwarfReader ar(action_table + cs_action - 1);
            i64 ttype_index = ar.read_sleb128();
            if (ttype_index == 0) return Ok(EHAction{EHAction::Cleanup, lpad});
            return Ok(EHAction{ttype_index > 0 ? EHAction::Catch : EHAction::Filter, lpad});
        }
    }
    // No record covers the address: the call may not unwind.
    return Ok(EHAction{EHAction::Terminate, 0});
}

}  // namespace zelk::std::sys::personality::dwarf::eh
