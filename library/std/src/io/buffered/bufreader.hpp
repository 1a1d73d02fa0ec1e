// `BufReader`: a reader with a buffer allocated once at its capacity. The
// buffer is refilled only when empty, and reads at least as large as the
// buffer bypass it.
#pragma once

#include "alloc/src/alloc.hpp"
#include "std/src/io/mod.hpp"

namespace zelk::std::io::buffered::bufreader {

namespace buffer {

// storage, capacity, pos (next byte handed out), filled (end of data),
// initialized; pos <= filled <= capacity.
class Buffer {
public:
    // The storage starts uninitialized, with all counters at 0. Size and alignment 1 must match
    // what the destructor passes to `deallocate`.
    static Buffer with_capacity(usize capacity) {
        auto l = core::alloc::Layout::from_size_align_unchecked(capacity, 1);
        auto r = ::zelk::alloc::alloc::Global::allocate(l);
        if (r.is_err()) ::zelk::alloc::alloc::handle_alloc_error(l);
        return Buffer(r.value(), capacity);
    }
    // Nulling the source pointer keeps the storage with one owner: the moved-from destructor then
    // frees nothing, and its zero counters make it read as empty.
    Buffer(Buffer&& o)
        : buf_(::std::exchange(o.buf_, nullptr)),
          cap_(::std::exchange(o.cap_, 0)),
          pos_(::std::exchange(o.pos_, 0)),
          filled_(::std::exchange(o.filled_, 0)),
          initialized_(::std::exchange(o.initialized_, 0)) {}
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer& operator=(Buffer&&) = delete;
    ~Buffer() {
        if (buf_ != nullptr)
            ::zelk::alloc::alloc::Global::deallocate(
                buf_, core::alloc::Layout::from_size_align_unchecked(cap_, 1));
    }

    Slice<const u8> buffer() const { return {buf_ + pos_, filled_ - pos_}; }
    usize capacity() const { return cap_; }
    usize pos() const { return pos_; }
    usize filled() const { return filled_; }
    usize initialized() const { return initialized_; }
    void discard_buffer() { pos_ = filled_ = 0; }
    // Clamped at `filled_`, so a count that is too large just empties the buffer: with pos 2 and
    // filled 5, consuming 10 leaves pos at 5.
    void consume(usize n) {
        usize p = pos_ + n;
        pos_ = p < filled_ ? p : filled_;
    }
    // Steps back over bytes already handed out and stops at the front of the storage. It relies on
    // those bytes still being in place, so it can't reach behind a refill, a discard or a
    // backshift.
    void unconsume(usize n) { pos_ = n < pos_ ? pos_ - n : 0; }
    // Hands out up to `dst.len` buffered bytes.
    usize copy_out(Slice<u8> dst) {
        usize avail = filled_ - pos_;
        usize n = avail < dst.len ? avail : dst.len;
        if (n != 0) __builtin_memcpy(dst.ptr, buf_ + pos_, n);
        pos_ += n;
        return n;
    }
    // Moves the bytes pos..filled to the front of the storage.
    void backshift() {
        usize n = filled_ - pos_;
        // The two ranges may overlap, hence memmove rather than memcpy.
        if (n != 0 && pos_ != 0) __builtin_memmove(buf_, buf_ + pos_, n);
        filled_ = n;
        pos_ = 0;
    }
    // Reads once into the whole buffer when it is empty.
    template <class R>
    Result<Slice<const u8>> fill_buf(R& reader) {
        if (pos_ >= filled_) {
            // The reader is told how many leading bytes are already initialized, so it need not
            // prepare them again. A single refill is never offered more than `READ_LIMIT_` bytes.
            BorrowedBuf area{buf_, cap_ < READ_LIMIT_ ? cap_ : READ_LIMIT_, 0, initialized_};
            auto r = io::read_buf(reader, area);
            if (r.is_err()) {
                // A failed refill leaves the buffer empty, so the next call tries the reader
                // again.
                pos_ = filled_ = 0;
                return Err(::std::move(r.error()));
            }
            pos_ = 0;
            filled_ = area.filled;
            // Only ever grows: a short read does not make bytes initialized by an earlier, longer
            // one uninitialized again.
            if (area.init > initialized_) initialized_ = area.init;
        }
        return Ok(buffer());
    }

private:
    static constexpr usize READ_LIMIT_ = static_cast<usize>(ISIZE_MAX);
    Buffer(u8* p, usize cap) : buf_(p), cap_(cap), pos_(0), filled_(0), initialized_(0) {}
    u8* buf_;
    usize cap_;
    usize pos_;
    usize filled_;
    usize initialized_;
};

}  // namespace buffer

// Pairs the inner reader with one `Buffer`. Each read method first decides whether it can bypass
// the buffer; otherwise it refills if empty and copies out, so one call does at most one inner
// read, except for `read_exact`, `read_to_end` and `read_to_string`.
template <class R>
class BufReader {
public:
    explicit BufReader(R inner) : BufReader(DEFAULT_BUF_SIZE, static_cast<R&&>(inner)) {}
    BufReader(usize capacity, R inner)
        : inner_(static_cast<R&&>(inner)), buf_(buffer::Buffer::with_capacity(capacity)) {}

    // Reading directly from the inner reader skips whatever is still buffered here, so bytes would
    // come out of order.
    R& get_mut() { return inner_; }
    const R& get_ref() const { return inner_; }
    Slice<const u8> buffer() const { return buf_.buffer(); }
    usize capacity() const { return buf_.capacity(); }
    const buffer::Buffer& raw_buffer() const { return buf_; }

    Result<Slice<const u8>> fill_buf() { return buf_.fill_buf(inner_); }
    void consume(usize n) { buf_.consume(n); }

    Result<usize> read(Slice<u8> dst) {
        // Bypassing is right only with nothing buffered, or newer bytes would overtake older ones.
        // With capacity 8, 3 bytes buffered and room for 10, the call returns just those 3 and
        // leaves the inner reader alone.
        if (buf_.pos() == buf_.filled() && dst.len >= buf_.capacity()) {
            // Resets the position too, so that `unconsume` can't step back to old bytes that no
            // longer directly precede the stream position.
            buf_.discard_buffer();
            return io::read(inner_, dst);
        }
        auto r = fill_buf();
        if (r.is_err()) return Err(::std::move(r.error()));
        return Ok(buf_.copy_out(dst));
    }
    Result<void> read_buf(BorrowedBuf& cursor) {
        if (buf_.pos() == buf_.filled() && cursor.remaining() >= buf_.capacity()) {
            buf_.discard_buffer();
            return io::read_buf(inner_, cursor);
        }
        auto r = fill_buf();
        if (r.is_err()) return Err(::std::move(r.error()));
        cursor.advance(buf_.copy_out(Slice<u8>{cursor.unfilled_ptr(), cursor.remaining()}));
        return Ok();
    }
    Result<usize> read_vectored(Slice<const IoSliceMut> bufs) {
        usize total = 0;
        // The sum sticks at the maximum on overflow, which still counts as large enough to bypass
        // the buffer.
        for (const IoSliceMut& b : bufs)
            total = __builtin_add_overflow(total, b.len, &total) ? ~usize{0} : total;
        if (buf_.pos() == buf_.filled() && total >= buf_.capacity()) {
            buf_.discard_buffer();
            return io::read_vectored(inner_, bufs);
        }
        auto r = fill_buf();
        if (r.is_err()) return Err(::std::move(r.error()));
        usize n = 0;
        for (const IoSliceMut& b : bufs) {
            usize k = buf_.copy_out(b.as_mut_slice());
            n += k;
            // A slice that was not filled means the buffer has run dry; the call ends with a short
            // count rather than a second refill.
            if (k < b.len) break;
        }
        return Ok(n);
    }
    // Exact reads of what is already buffered skip the loop.
    Result<void> read_exact(Slice<u8> dst) {
        // Comparing the difference avoids an overflowing `pos + len`. An empty `dst` succeeds here
        // without touching the reader.
        if (buf_.filled() - buf_.pos() >= dst.len) {
            buf_.copy_out(dst);
            return Ok();
        }
        // Passes this reader, not the inner one, so buffered bytes are used up first.
        return default_read_exact(*this, dst);
    }
    Result<usize> read_to_end(Vec<u8>& v) {
        Slice<const u8> b = buf_.buffer();
        usize n = b.len;
        if (n != 0) {
            // Failing here returns before the buffer is discarded, so the buffered bytes remain
            // readable.
            if (v.capacity() - v.len() < n && reserve_for(v, n).is_err())
                return Err(Error::from(ErrorKind::OutOfMemory));
            v.extend_from_slice(b.ptr, n);
        }
        buf_.discard_buffer();
        // If this fails, the bytes taken from the buffer stay in `v`, and the error does not carry
        // their count.
        auto r = io::read_to_end(inner_, v);
        if (r.is_err()) return r;
        return Ok(n + r.value());
    }
    Result<usize> read_to_string(String& s) {
        if (s.is_empty()) return append_to_string(s, [&](Vec<u8>& v) { return read_to_end(v); });
        // Nothing is appended unless all of it is valid.
        Vec<u8> bytes;
        // Collecting separately leaves `s` unchanged on a read error or invalid UTF-8, though the
        // bytes already read are then gone from the reader.
        auto r = read_to_end(bytes);
        if (r.is_err()) return r;
        if (core::str::validations::run_utf8_validation(bytes.as_ptr(), bytes.len()).is_err())
            return Err(Error::from_static_message(error::const_error::INVALID_UTF8));
        s.push_str(Str(bytes.as_ptr(), bytes.len()));
        return Ok(bytes.len());
    }

private:
    // Growth to max(2 x capacity, needed), at least 8.
    static ::zelk::Result<void, ::zelk::alloc::collections::TryReserveError> reserve_for(Vec<u8>& v,
                                                                                         usize n) {
        // With length 6, capacity 8 and 5 more bytes, need is 11 and target 16, so 10 are reserved
        // beyond the length. An empty vector that needs 3 gets 8.
        usize need = v.len() + n;
        usize target = v.capacity() * 2;
        if (target < need) target = need;
        if (target < 8) target = 8;
        return v.try_reserve_exact(target - v.len());
    }

    R inner_;
    buffer::Buffer buf_;
};

}  // namespace zelk::std::io::buffered::bufreader

namespace zelk::std::io {
using buffered::bufreader::BufReader;
}  // namespace zelk::std::io
