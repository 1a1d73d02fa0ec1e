/*
 * Reads request lines and buffers response bytes, each side with a failure flag that is never
 * reset: after an error the reader yields no more lines and the writer discards its output, and
 * the caller finds out through `failed()`.
 */
#include "io.hpp"

namespace zelk::conform {

LineReader::LineReader() : in_(std::io::stdin().lock()) {}

Option<Slice<u8>> LineReader::next_line() {
    if (failed_) return None;
    line_.clear();
    auto r = std::io::read_until(in_, '\n', line_);
    if (r.is_err()) {
        failed_ = true;
        return None;
    }
    // Zero bytes means end of input, and leaving here keeps the index n - 1 valid. An empty line
    // still counts one byte, its '\n', and comes back as an empty slice.
    if (r.value() == 0) return None;
    usize n = line_.len();
    if (line_.as_ptr()[n - 1] == '\n') --n;
    return Slice<u8>{line_.as_mut_ptr(), n};
}

Writer::Writer() : out_(CAPACITY, std::io::stdout().lock()) {}

void Writer::write(Str s) {
    if (failed_) return;
    if (out_.write_all(Slice<const u8>{s.bytes(), s.len}).is_err()) failed_ = true;
}

void Writer::flush_buffer() {
    if (out_.flush_buf().is_err()) failed_ = true;
    // After a failure everything is dropped, so the buffer always has room.
    if (failed_) out_.buffer_mut().clear();
}

void Writer::flush() {
    if (!failed_ && out_.flush().is_err()) failed_ = true;
    if (failed_) out_.buffer_mut().clear();
}

}  // namespace zelk::conform
