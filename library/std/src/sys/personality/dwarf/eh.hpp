// The reader of the language-specific data area that compilers emit into
// .gcc_except_table: which landing pad, if any, covers an address.
#pragma once

#include "core/src/result.hpp"
#include "std/src/sys/personality/dwarf/mod.hpp"

namespace zelk::std::sys::personality::dwarf::eh {

inline constexpr u8 DW_EH_PE_omit = 0xFF;
inline constexpr u8 DW_EH_PE_absptr = 0x00;
inline constexpr u8 DW_EH_PE_uleb128 = 0x01;
inline constexpr u8 DW_EH_PE_udata2 = 0x02;
inline constexpr u8 DW_EH_PE_udata4 = 0x03;
inline constexpr u8 DW_EH_PE_udata8 = 0x04;
inline constexpr u8 DW_EH_PE_sleb128 = 0x09;
inline constexpr u8 DW_EH_PE_sdata2 = 0x0A;
inline constexpr u8 DW_EH_PE_sdata4 = 0x0B;
inline constexpr u8 DW_EH_PE_sdata8 = 0x0C;
inline constexpr u8 DW_EH_PE_pcrel = 0x10;
inline constexpr u8 DW_EH_PE_textrel = 0x20;
inline constexpr u8 DW_EH_PE_datarel = 0x30;
inline constexpr u8 DW_EH_PE_funcrel = 0x40;
inline constexpr u8 DW_EH_PE_aligned = 0x50;
inline constexpr u8 DW_EH_PE_indirect = 0x80;

// What the unwinder tells about the frame being searched.
struct EHContext {
    usize ip;          // the address searched for
    usize func_start;  // start of the function (region)
    usize (*get_text_start)(const void* env);
    usize (*get_data_start)(const void* env);
    const void* env;  // handed to the two getters (the unwinder context)
};

struct EHAction {
    enum Kind : u8 { None, Cleanup, Catch, Filter, Terminate };
    Kind kind;
    usize landing_pad;  // for Cleanup, Catch and Filter
};

// A malformed table.
struct LsdaError {};

ZELK_EXPORT Result<EHAction, LsdaError> find_eh_action(const u8* lsda, const EHContext& context);

}  // namespace zelk::std::sys::personality::dwarf::eh
