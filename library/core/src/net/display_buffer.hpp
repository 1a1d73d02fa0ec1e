// `DisplayBuffer<N>`: a fixed text sink as long as the longest text of an
// address type, so that padded addresses are formatted without the heap.
#pragma once

#include "core/src/fmt/mod.hpp"

namespace zelk::core::net::display_buffer {

template <usize N>
class DisplayBuffer {
public:
    // A write that does not fit fails and leaves the buffer as it was.
    fmt::Result write_str(Str s) {
        if (s.len > N - len_) return fmt::ERR;
        for (usize i = 0; i < s.len; ++i) buf_[len_ + i] = s.ptr[i];
        len_ += s.len;
        return fmt::OK;
    }
    fmt::Result write_char(char32_t c) {
        char tmp[4];
        return write_str(Str(tmp, fmt::encode_utf8(c, tmp)));
    }
    fmt::Result write_fmt(fmt::Arguments a) { return fmt::write(*this, a); }

    Str as_str() const { return Str(buf_, len_); }
    usize len() const { return len_; }
    // The raw room, for the address printers that fill it directly.
    char* data() { return buf_; }
    void set_len(usize n) { len_ = n; }
    static constexpr usize capacity() { return N; }

private:
    char buf_[N];
    usize len_ = 0;
};

}  // namespace zelk::core::net::display_buffer
