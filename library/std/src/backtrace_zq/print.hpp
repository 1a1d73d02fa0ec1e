// The lines of a printed backtrace: one per symbol, numbered, with its
// source location below it.
#pragma once

#include "core/src/fmt/mod.hpp"
#include "core/src/option.hpp"
#include "std/src/backtrace_zq/symbolize.hpp"

namespace zelk::std::backtrace_zq::print {

enum class PrintFmt : u8 { Short = 0, Full = 1 };

// Writes a file name: in the short style relative to `cwd` ("./...") when it
// lies below it, otherwise as lossy text.
ZELK_EXPORT core::fmt::Result output_filename(core::fmt::Formatter& f, Slice<const u8> file,
                                              PrintFmt style, Option<Slice<const u8>> cwd);

struct BacktraceFrameFmt {
    core::fmt::Formatter& f;
    PrintFmt style;
    Option<Slice<const u8>> cwd;
    usize n = 0;  // the next line number

    // One symbol line: number, (full style) address, name, then "at" and
    // file:line[:column] when both file and line are known.
    ZELK_EXPORT core::fmt::Result print_raw_with_column(void* ip,
                                                        const Option<symbolize::SymbolName>& name,
                                                        Option<Slice<const u8>> file,
                                                        Option<u32> line, Option<u32> column);
};

}  // namespace zelk::std::backtrace_zq::print
