// The line rules over a buffered writer: complete lines go to the inner
// writer as soon as they are written, partial lines wait in the buffer.
#pragma once

#include "std/src/io/buffered/bufwriter.hpp"

namespace zelk::std::io::buffered::linewritershim {

// Keeps no state but a reference, so the `BufWriter` must outlive it. Whatever carries over
// between calls is in that buffer.
template <class W>
class LineWriterShim {
public:
    explicit LineWriterShim(bufwriter::BufWriter<W>& b) : buffer_(b) {}

    // May accept only part of `data`. With capacity 8 and "ab\ncd", the inner writer is offered
    // "ab\n"; if it takes all 3 bytes, "cd" is buffered and 5 is returned. If it takes 1, "b\n" is
    // buffered and 3 is returned.
    Result<usize> write(Slice<const u8> data) {
        const u8* nl = memrchr('\n', data);
        if (nl == nullptr) {
            auto r = flush_if_completed_line();
            if (r.is_err()) return Err(::std::move(r.error()));
            return buffer_.write(data);
        }
        usize k = static_cast<usize>(nl - data.ptr) + 1;
        // Older bytes must leave first, since the next write goes around the buffer.
        auto fr = buffer_.flush_buf();
        if (fr.is_err()) return Err(::std::move(fr.error()));
        auto wr = io::write(buffer_.get_mut(), Slice<const u8>{data.ptr, k});
        if (wr.is_err()) return wr;
        usize f = wr.value();
        if (f == 0) return Ok(usize{0});
        usize cap = buffer_.capacity();
        Slice<const u8> tail;
        if (f >= k) {
            tail = Slice<const u8>{data.ptr + f, data.len - f};
            // A tail that would fill the buffer is left to the caller, who sees a short count.
            if (tail.len >= cap) return Ok(f);
        } else if (k - f <= cap) {
            tail = Slice<const u8>{data.ptr + f, k - f};
        } else {
            // The unwritten lines exceed the buffer, so keep only up to the last newline that
            // fits, or a full buffer if there is none.
            Slice<const u8> scan{data.ptr + f, cap};
            const u8* j = memrchr('\n', scan);
            tail = j != nullptr ? Slice<const u8>{scan.ptr, static_cast<usize>(j - scan.ptr) + 1}
                                : scan;
        }
        return Ok(f + buffer_.write_to_buf(tail));
    }

    Result<void> write_all(Slice<const u8> data) {
        const u8* nl = memrchr('\n', data);
        if (nl == nullptr) {
            auto r = flush_if_completed_line();
            if (r.is_err()) return r;
            return buffer_.write_all(data);
        }
        usize k = static_cast<usize>(nl - data.ptr) + 1;
        Slice<const u8> lines{data.ptr, k};
        Slice<const u8> tail{data.ptr + k, data.len - k};
        if (buffer_.buffer().is_empty()) {
            auto r = io::write_all(buffer_.get_mut(), lines);
            if (r.is_err()) return r;
        } else {
            // The buffered part and the new lines leave in one call.
            auto r = buffer_.write_all(lines);
            if (r.is_err()) return r;
            r = buffer_.flush_buf();
            if (r.is_err()) return r;
        }
        // The tail has no newline, so it may wait in the buffer, which is empty by now.
        return buffer_.write_all(tail);
    }

    Result<usize> write_vectored(Slice<const IoSlice> bufs) {
        // `last` is the index of the last slice with a newline; `bufs.len` means there is none.
        usize last = bufs.len;
        for (usize i = bufs.len; i > 0; --i) {
            if (memchr('\n', bufs.ptr[i - 1].as_slice()) != nullptr) {
                last = i - 1;
                break;
            }
        }
        if (last == bufs.len) {
            auto r = flush_if_completed_line();
            if (r.is_err()) return Err(::std::move(r.error()));
            return buffer_.write_vectored(bufs);
        }
        auto fr = buffer_.flush_buf();
        if (fr.is_err()) return Err(::std::move(fr.error()));
        // Whole slices are sent, so text after the newline in slice `last` goes out too instead of
        // being buffered.
        Slice<const IoSlice> lines{bufs.ptr, last + 1};
        auto wr = io::write_vectored(buffer_.get_mut(), lines);
        if (wr.is_err()) return wr;
        usize n = wr.value();
        if (n == 0) return Ok(usize{0});
        // After a short write nothing later may be buffered, or the accepted bytes would have a
        // gap.
        if (n < total_len(lines)) return Ok(n);
        usize buffered = 0;
        for (usize i = last + 1; i < bufs.len; ++i) {
            // An empty slice also copies 0 bytes and would be mistaken for a full buffer below.
            if (bufs.ptr[i].len == 0) continue;
            usize k = buffer_.write_to_buf(bufs.ptr[i].as_slice());
            if (k == 0) break;
            buffered += k;
        }
        return Ok(n + buffered);
    }
    bool is_write_vectored() { return buffer_.is_write_vectored(); }
    Result<void> flush() { return buffer_.flush(); }

private:
    // A buffer ending in a newline holds lines the inner writer did not take earlier; they go out
    // before a new partial line is added behind them.
    Result<void> flush_if_completed_line() {
        Slice<const u8> b = buffer_.buffer();
        if (b.len != 0 && b.ptr[b.len - 1] == '\n') return buffer_.flush_buf();
        return Ok();
    }

    bufwriter::BufWriter<W>& buffer_;
};

}  // namespace zelk::std::io::buffered::linewritershim
