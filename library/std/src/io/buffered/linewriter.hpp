// `LineWriter`: a buffered writer that flushes at each complete line.
#pragma once

#include "std/src/io/buffered/linewritershim.hpp"

namespace zelk::std::io::buffered::linewriter {

// Holds just the `BufWriter`; each write goes through a short-lived shim that applies the line
// rules to it. A partial line left at the end is flushed by the `BufWriter` destructor.
template <class W>
class LineWriter {
public:
    explicit LineWriter(W inner) : LineWriter(1024, static_cast<W&&>(inner)) {}
    LineWriter(usize capacity, W inner) : inner_(capacity, static_cast<W&&>(inner)) {}

    W& get_mut() { return inner_.get_mut(); }
    const W& get_ref() const { return inner_.get_ref(); }
    // Writing through this reference skips the line rules, so a newline written that way does not
    // cause a flush.
    bufwriter::BufWriter<W>& buffered() { return inner_; }
    const bufwriter::BufWriter<W>& buffered() const { return inner_; }

    Result<usize> write(Slice<const u8> data) { return shim().write(data); }
    Result<void> write_all(Slice<const u8> data) { return shim().write_all(data); }
    Result<usize> write_vectored(Slice<const IoSlice> bufs) { return shim().write_vectored(bufs); }
    bool is_write_vectored() { return shim().is_write_vectored(); }
    Result<void> flush() { return shim().flush(); }

private:
    // Made anew for each call because it refers to `inner_`; a stored shim would still point at
    // the old object after a move.
    linewritershim::LineWriterShim<W> shim() { return linewritershim::LineWriterShim<W>(inner_); }
    bufwriter::BufWriter<W> inner_;
};

}  // namespace zelk::std::io::buffered::linewriter

namespace zelk::std::io {
using buffered::linewriter::LineWriter;
}  // namespace zelk::std::io
