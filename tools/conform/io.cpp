#include "io.hpp"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "alloc/src/alloc.hpp"

namespace zelk::conform {

using alloc::alloc::Global;
using alloc::alloc::handle_alloc_error;
using core::alloc::Layout;

namespace {
constexpr usize READ_CHUNK = 64 * 1024;
}  // namespace

LineReader::~LineReader() {
    if (buf_ != nullptr) Global::deallocate(buf_, Layout::from_size_align_unchecked(cap_, 1));
}

Option<Slice<u8>> LineReader::next_line() {
    for (;;) {
        if (scanned_ < end_) {
            if (auto* nl = static_cast<u8*>(::memchr(buf_ + scanned_, '\n', end_ - scanned_))) {
                Slice<u8> line{buf_ + start_, static_cast<usize>(nl - (buf_ + start_))};
                start_ = scanned_ = start_ + line.len + 1;
                return line;
            }
            scanned_ = end_;
        }
        if (eof_) {
            if (start_ == end_) return None;
            Slice<u8> line{buf_ + start_, end_ - start_};
            start_ = end_;
            return line;
        }
        fill();
    }
}

void LineReader::fill() {
    if (start_ > 0) {
        ::memmove(buf_, buf_ + start_, end_ - start_);
        scanned_ -= start_;
        end_ -= start_;
        start_ = 0;
    }
    if (cap_ - end_ < READ_CHUNK / 2) reserve_more();
    for (;;) {
        ssize_t n = ::read(0, buf_ + end_, cap_ - end_);
        if (n > 0) {
            end_ += static_cast<usize>(n);
            return;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed_ = true;
        eof_ = true;
        return;
    }
}

// Doubles the buffer: a line of any length costs amortised constant work per byte.
void LineReader::reserve_more() {
    usize new_cap = cap_ == 0 ? READ_CHUNK : cap_ * 2;
    auto layout = Layout::from_size_align(new_cap, 1);
    if (layout.is_err()) core::panicking::panic("capacity overflow");
    Global::Ptr p =
        cap_ == 0 ? Global::allocate(layout.value())
                  : Global::grow(buf_, Layout::from_size_align_unchecked(cap_, 1), layout.value());
    if (p.is_err()) handle_alloc_error(layout.value());
    buf_ = p.value();
    cap_ = new_cap;
}

void Writer::write(Str s) {
    if (CAPACITY - len_ < s.len) {
        flush();
        // Too big to be worth copying: goes out directly.
        if (s.len >= CAPACITY) return write_fd(s.ptr, s.len);
    }
    ::memcpy(buf_ + len_, s.ptr, s.len);
    len_ += s.len;
}

void Writer::flush() {
    write_fd(buf_, len_);
    len_ = 0;
}

void Writer::write_fd(const char* p, usize n) {
    while (n > 0 && !failed_) {
        ssize_t w = ::write(1, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            failed_ = true;
            return;
        }
        p += w;
        n -= static_cast<usize>(w);
    }
}

}  // namespace zelk::conform
