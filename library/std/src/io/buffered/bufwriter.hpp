// `BufWriter`: a writer with a byte buffer of fixed capacity. Data at least
// as large as the buffer bypasses it. `panicked` is set exactly while the
// inner writer is being called, so a writer torn by a panic in there is not
// written again by its destructor.
#pragma once

#include <utility>

#include "std/src/io/mod.hpp"

namespace zelk::std::io::buffered::bufwriter {

// What `into_parts` hands out when the inner writer panicked during a write.
struct WriterPanicked {
    Vec<u8> buf;
    Vec<u8> into_inner() && { return ::std::move(buf); }
};
// "BufWriter inner writer panicked, what data remains unwritten is not known".
ZELK_EXPORT core::fmt::Result fmt_display(const WriterPanicked& e, core::fmt::Formatter& f);
// WriterPanicked { buffer: len/capacity }.
ZELK_EXPORT core::fmt::Result fmt_debug(const WriterPanicked& e, core::fmt::Formatter& f);

template <class W>
class BufWriter {
public:
    explicit BufWriter(W inner) : BufWriter(DEFAULT_BUF_SIZE, static_cast<W&&>(inner)) {}
    BufWriter(usize capacity, W inner)
        : buf_(Vec<u8>::with_capacity(capacity)),
          panicked_(false),
          inner_(static_cast<W&&>(inner)) {}
    BufWriter(BufWriter&& o)
        : buf_(::std::move(o.buf_)), panicked_(o.panicked_), inner_(::std::move(o.inner_)) {
        o.panicked_ = true;  // the moved-from writer has nothing to flush
    }
    BufWriter(const BufWriter&) = delete;
    BufWriter& operator=(const BufWriter&) = delete;
    BufWriter& operator=(BufWriter&&) = delete;
    ~BufWriter() {
        if (!panicked_) (void)flush_buf();
    }

    W& get_mut() { return inner_; }
    const W& get_ref() const { return inner_; }
    Slice<const u8> buffer() const { return buf_.as_slice(); }
    Vec<u8>& buffer_mut() { return buf_; }
    usize capacity() const { return buf_.capacity(); }
    usize spare_capacity() const { return buf_.capacity() - buf_.len(); }
    bool panicked() const { return panicked_; }

    Result<usize> write(Slice<const u8> data) {
        if (data.len < spare_capacity()) [[likely]] {
            copy_in(data);
            return Ok(data.len);
        }
        return write_cold(data);
    }
    Result<void> write_all(Slice<const u8> data) {
        if (data.len < spare_capacity()) [[likely]] {
            copy_in(data);
            return Ok();
        }
        return write_all_cold(data);
    }
    Result<usize> write_vectored(Slice<const IoSlice> bufs) {
        usize total = 0;
        for (const IoSlice& b : bufs) {
            if (__builtin_add_overflow(total, b.len, &total)) total = ~usize{0};
            if (total > spare_capacity() && !buf_.is_empty()) {
                auto r = flush_buf();
                if (r.is_err()) return Err(::std::move(r.error()));
            }
            if (total >= buf_.capacity()) {
                panicked_ = true;
                auto r = io::write_vectored(inner_, bufs);
                panicked_ = false;
                return r;
            }
        }
        for (const IoSlice& b : bufs) copy_in(b.as_slice());
        return Ok(total);
    }
    bool is_write_vectored() { return io::is_write_vectored(inner_); }
    Result<void> flush() {
        auto r = flush_buf();
        if (r.is_err()) return r;
        return io::flush(inner_);
    }

    // Writes out the buffer; what was written leaves it even when this fails
    // or a panic passes through.
    Result<void> flush_buf() {
        struct Guard {
            Vec<u8>* buf;
            usize written = 0;
            ~Guard() {
                if (written == 0) return;
                usize rest = buf->len() - written;
                if (rest != 0) __builtin_memmove(buf->as_mut_ptr(), buf->as_ptr() + written, rest);
                buf->set_len(rest);
            }
        } g{&buf_};
        while (g.written < buf_.len()) {
            panicked_ = true;
            auto r = io::write(inner_,
                               Slice<const u8>{buf_.as_ptr() + g.written, buf_.len() - g.written});
            panicked_ = false;
            if (r.is_ok()) {
                if (r.value() == 0)
                    return Err(Error::from_static_message(error::const_error::WRITE_BUFFERED_ZERO));
                g.written += r.value();
            } else if (!r.error().is_interrupted()) {
                return Err(::std::move(r.error()));
            }
        }
        return Ok();
    }
    // Copies as much of `data` as fits; returns the count.
    usize write_to_buf(Slice<const u8> data) {
        usize n = data.len < spare_capacity() ? data.len : spare_capacity();
        copy_in(Slice<const u8>{data.ptr, n});
        return n;
    }

    // The inner writer and the unwritten bytes, or `WriterPanicked` with them.
    struct Parts {
        W inner;
        ::zelk::Result<Vec<u8>, WriterPanicked> buffered;
    };
    Parts into_parts() && {
        bool p = ::std::exchange(panicked_, true);
        Vec<u8> b = ::std::move(buf_);
        if (p) return Parts{::std::move(inner_), Err(WriterPanicked{::std::move(b)})};
        return Parts{::std::move(inner_), Ok(::std::move(b))};
    }

private:
    void copy_in(Slice<const u8> data) {
        usize len = buf_.len();
        if (data.len != 0) __builtin_memcpy(buf_.as_mut_ptr() + len, data.ptr, data.len);
        buf_.set_len(len + data.len);
    }
    ZELK_COLD Result<usize> write_cold(Slice<const u8> data) {
        if (data.len > spare_capacity()) {
            auto r = flush_buf();
            if (r.is_err()) return Err(::std::move(r.error()));
        }
        if (data.len < buf_.capacity()) {
            copy_in(data);
            return Ok(data.len);
        }
        panicked_ = true;
        auto r = io::write(inner_, data);
        panicked_ = false;
        return r;
    }
    ZELK_COLD Result<void> write_all_cold(Slice<const u8> data) {
        if (data.len > spare_capacity()) {
            auto r = flush_buf();
            if (r.is_err()) return r;
        }
        if (data.len < buf_.capacity()) {
            copy_in(data);
            return Ok();
        }
        panicked_ = true;
        auto r = io::write_all(inner_, data);
        panicked_ = false;
        return r;
    }

    Vec<u8> buf_;
    bool panicked_;
    W inner_;
};

}  // namespace zelk::std::io::buffered::bufwriter

namespace zelk::std::io {
using buffered::bufwriter::BufWriter;
using buffered::bufwriter::WriterPanicked;
}  // namespace zelk::std::io
