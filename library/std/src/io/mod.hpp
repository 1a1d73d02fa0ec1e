// Readers and writers: the buffer-list types, the reader and writer
// interfaces as C++ concepts with their default algorithms (read to end,
// exact reads, write all, formatting into a writer), and operation tables for
// the dynamically typed forms (`&mut dyn Read`, `&mut dyn Write`).
//
// A type is a reader when it has `io::Result<usize> read(Slice<u8>)`, and a
// writer when it has `io::Result<usize> write(Slice<const u8>)` and
// `io::Result<void> flush()`. Every other operation is optional: the free
// functions below call the member when the type has one and the default
// algorithm otherwise.
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

#include "alloc/src/string.hpp"
#include "alloc/src/vec/mod.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/io/borrowed_buf.hpp"
#include "core/src/io/util.hpp"
#include "core/src/slice/memchr.hpp"
#include "core/src/str/converts.hpp"
#include "std/src/io/error.hpp"

namespace zelk::std::io {

using core::io::BorrowedBuf;
using ::zelk::alloc::string::String;
using ::zelk::alloc::vec::Vec;

inline constexpr usize DEFAULT_BUF_SIZE = 8192;
inline constexpr usize PROBE_READ_SIZE = 32;
// Buffers passed to one vectored system call.
inline constexpr usize MAX_IOV = 1024;

[[noreturn]] ZELK_EXPORT ZELK_COLD void advance_slices_beyond_length(SourceLocation loc);
[[noreturn]] ZELK_EXPORT ZELK_COLD void advance_slice_beyond_length(SourceLocation loc);
// "a formatting trait implementation returned an error when the underlying
// stream did not".
[[noreturn]] ZELK_EXPORT ZELK_COLD void formatter_error_without_io_error(SourceLocation loc);

// Laid out as `struct iovec`, so a list goes to `writev` unchanged.
struct IoSlice {
    const u8* base = nullptr;
    usize len = 0;

    static IoSlice new_(Slice<const u8> s) { return IoSlice{s.ptr, s.len}; }
    static IoSlice new_(Str s) { return IoSlice{s.bytes(), s.len}; }
    Slice<const u8> as_slice() const { return {base, len}; }

    void advance(usize n, SourceLocation loc = SourceLocation::current()) {
        if (len < n) advance_slice_beyond_length(loc);
        base += n;
        len -= n;
    }
    // Drops the first `n` bytes of the list: whole slices first, then the
    // start of the next one.
    static void advance_slices(Slice<IoSlice>& bufs, usize n,
                               SourceLocation loc = SourceLocation::current()) {
        usize remove = 0;
        usize left = n;
        for (const IoSlice& b : bufs) {
            if (b.len > left) break;
            left -= b.len;
            ++remove;
        }
        bufs.ptr += remove;
        bufs.len -= remove;
        if (bufs.len == 0) {
            if (left != 0) advance_slices_beyond_length(loc);
        } else {
            bufs.ptr[0].advance(left, loc);
        }
    }
};

struct IoSliceMut {
    u8* base = nullptr;
    usize len = 0;

    static IoSliceMut new_(Slice<u8> s) { return IoSliceMut{s.ptr, s.len}; }
    Slice<u8> as_mut_slice() const { return {base, len}; }
};

// The bytes as a list of numbers.
ZELK_EXPORT core::fmt::Result fmt_debug(const IoSlice& s, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const IoSliceMut& s, core::fmt::Formatter& f);

inline usize total_len(Slice<const IoSlice> bufs) {
    usize n = 0;
    for (const IoSlice& b : bufs) n = __builtin_add_overflow(n, b.len, &n) ? ~usize{0} : n;
    return n;
}

// Interfaces.
template <class R>
concept Read = requires(R& r, Slice<u8> b) {
    { r.read(b) } -> ::std::same_as<Result<usize>>;
};
template <class W>
concept Write = requires(W& w, Slice<const u8> b) {
    { w.write(b) } -> ::std::same_as<Result<usize>>;
    { w.flush() } -> ::std::same_as<Result<void>>;
};
// A reader with its own buffer.
template <class R>
concept BufRead = Read<R> && requires(R& r, usize n) {
    { r.fill_buf() } -> ::std::same_as<Result<Slice<const u8>>>;
    r.consume(n);
};

inline Slice<const u8> bytes_of(Str s) { return {s.bytes(), s.len}; }

// Byte searches returning the address found, or null: the word-at-a-time
// search of the text layer (byte by byte under 16 bytes).
inline const u8* memchr(u8 needle, Slice<const u8> hay) {
    auto i = core::slice::memchr::memchr(needle, hay);
    return i.is_some() ? hay.ptr + *i : nullptr;
}
inline const u8* memrchr(u8 needle, Slice<const u8> hay) {
    auto i = core::slice::memchr::memrchr(needle, hay);
    return i.is_some() ? hay.ptr + *i : nullptr;
}

// ---- The byte vector and byte slices as readers and writers ----

// Appends everything; never fails.
inline Result<usize> write(Vec<u8>& v, Slice<const u8> data) {
    v.extend_from_slice(data.ptr, data.len);
    return Ok(data.len);
}
inline Result<usize> write_vectored(Vec<u8>& v, Slice<const IoSlice> bufs) {
    usize n = total_len(bufs);
    v.reserve(n);
    for (const IoSlice& b : bufs) v.extend_from_slice(b.base, b.len);
    return Ok(n);
}
inline bool is_write_vectored(Vec<u8>&) { return true; }
inline Result<void> write_all(Vec<u8>& v, Slice<const u8> data) {
    v.extend_from_slice(data.ptr, data.len);
    return Ok();
}
inline Result<void> flush(Vec<u8>&) { return Ok(); }
ZELK_EXPORT Result<void> write_fmt(Vec<u8>& v, core::fmt::Arguments args,
                                   SourceLocation loc = SourceLocation::current());

// A byte slice reads from its front and shrinks.
inline Result<usize> read(Slice<const u8>& src, Slice<u8> dst) {
    usize n = src.len < dst.len ? src.len : dst.len;
    if (n == 1)
        dst.ptr[0] = src.ptr[0];
    else if (n != 0)
        __builtin_memcpy(dst.ptr, src.ptr, n);
    src.ptr += n;
    src.len -= n;
    return Ok(n);
}

using core::io::util::Empty;
using core::io::util::Repeat;
using core::io::util::Sink;
inline Repeat repeat(u8 byte) { return Repeat{byte}; }
inline Empty empty() { return Empty{}; }
inline Sink sink() { return Sink{}; }

inline Result<usize> read(Repeat& r, Slice<u8> dst) {
    if (dst.len != 0) __builtin_memset(dst.ptr, r.byte, dst.len);
    return Ok(dst.len);
}
inline Result<usize> read(Empty&, Slice<u8>) { return Ok(usize{0}); }
inline Result<usize> write(Empty&, Slice<const u8> data) { return Ok(data.len); }
inline Result<void> write_all(Empty&, Slice<const u8>) { return Ok(); }
inline Result<void> flush(Empty&) { return Ok(); }
inline Result<usize> write(Sink&, Slice<const u8> data) { return Ok(data.len); }
inline Result<void> write_all(Sink&, Slice<const u8>) { return Ok(); }
inline Result<void> flush(Sink&) { return Ok(); }

// ---- Dispatch: the member when there is one, the default otherwise ----

template <Read R>
Result<usize> read(R& r, Slice<u8> dst) {
    return r.read(dst);
}

template <class R>
Result<usize> read_vectored(R& r, Slice<const IoSliceMut> bufs) {
    if constexpr (requires { r.read_vectored(bufs); }) {
        return r.read_vectored(bufs);
    } else {
        for (const IoSliceMut& b : bufs)
            if (b.len != 0) return read(r, b.as_mut_slice());
        return read(r, Slice<u8>{});
    }
}

// Reads once into the unfilled tail of `buf`.
template <class R>
Result<void> read_buf(R& r, BorrowedBuf& buf) {
    if constexpr (requires { r.read_buf(buf); }) {
        return r.read_buf(buf);
    } else {
        auto res = read(r, Slice<u8>{buf.unfilled_ptr(), buf.remaining()});
        if (res.is_err()) return Err(::std::move(res.error()));
        buf.advance(res.value());
        return Ok();
    }
}

template <class R>
Result<void> default_read_exact(R& r, Slice<u8> dst) {
    while (dst.len != 0) {
        auto res = read(r, dst);
        if (res.is_ok()) {
            usize n = res.value();
            if (n == 0) break;
            dst.ptr += n;
            dst.len -= n;
        } else if (!res.error().is_interrupted()) {
            return Err(::std::move(res.error()));
        }
    }
    if (dst.len != 0) return Err(Error::from_static_message(error::const_error::READ_EXACT_EOF));
    return Ok();
}
template <class R>
Result<void> read_exact(R& r, Slice<u8> dst) {
    if constexpr (requires { r.read_exact(dst); }) {
        return r.read_exact(dst);
    } else {
        return default_read_exact(r, dst);
    }
}

template <class R>
Result<void> default_read_buf_exact(R& r, BorrowedBuf& buf) {
    while (buf.remaining() != 0) {
        usize before = buf.filled;
        auto res = read_buf(r, buf);
        if (res.is_err()) {
            if (res.error().is_interrupted()) continue;
            return res;
        }
        if (buf.filled == before)
            return Err(Error::from_static_message(error::const_error::READ_EXACT_EOF));
    }
    return Ok();
}
template <class R>
Result<void> read_buf_exact(R& r, BorrowedBuf& buf) {
    if constexpr (requires { r.read_buf_exact(buf); }) {
        return r.read_buf_exact(buf);
    } else {
        return default_read_buf_exact(r, buf);
    }
}

// Up to 32 bytes through a stack buffer, so that a stream that has ended
// costs the vector nothing; the vector grows by exactly what was read.
template <class R>
Result<usize> small_probe_read(R& r, Vec<u8>& buf) {
    u8 probe[PROBE_READ_SIZE] = {};
    for (;;) {
        auto res = read(r, Slice<u8>{probe, sizeof probe});
        if (res.is_ok()) {
            usize n = res.value();
            if (buf.capacity() - buf.len() < n) buf.reserve_exact(n);
            buf.extend_from_slice(probe, n);
            return Ok(n);
        }
        if (!res.error().is_interrupted()) return res;
    }
}

// `size_hint` of None means no hint.
template <class R>
Result<usize> default_read_to_end(R& r, Vec<u8>& buf, Option<usize> size_hint) {
    const usize start_len = buf.len();
    const usize start_cap = buf.capacity();
    const bool has_hint = size_hint.is_some();
    const usize hint = has_hint ? *size_hint : 0;
    // ~0: unlimited.
    usize max_read_size = DEFAULT_BUF_SIZE;
    if (has_hint) {
        usize m;
        if (!__builtin_add_overflow(hint, usize{1024}, &m) &&
            !__builtin_add_overflow(m, DEFAULT_BUF_SIZE - 1, &m))
            max_read_size = m / DEFAULT_BUF_SIZE * DEFAULT_BUF_SIZE;
    }
    if (hint == 0 && buf.capacity() - buf.len() < PROBE_READ_SIZE) {
        auto res = small_probe_read(r, buf);
        if (res.is_err()) return res;
        if (res.value() == 0) return Ok(usize{0});
    }
    for (;;) {
        if (buf.len() == buf.capacity() && buf.capacity() == start_cap) {
            auto res = small_probe_read(r, buf);
            if (res.is_err()) return res;
            if (res.value() == 0) return Ok(buf.len() - start_len);
        }
        if (buf.len() == buf.capacity()) {
            if (buf.try_reserve(PROBE_READ_SIZE).is_err())
                return Err(Error::from(ErrorKind::OutOfMemory));
        }
        usize want = buf.capacity() - buf.len();
        if (max_read_size < want) want = max_read_size;
        if (want > static_cast<usize>(ISIZE_MAX)) want = static_cast<usize>(ISIZE_MAX);
        BorrowedBuf area = BorrowedBuf::uninit(buf.as_mut_ptr() + buf.len(), want);
        for (;;) {
            auto res = read_buf(r, area);
            if (res.is_ok()) break;
            if (!res.error().is_interrupted()) return Err(::std::move(res.error()));
        }
        usize n = area.filled;
        buf.set_len(buf.len() + n);
        if (n == 0) return Ok(buf.len() - start_len);
        if (!has_hint) max_read_size = ~usize{0};
    }
}

template <class R>
Result<usize> read_to_end(R& r, Vec<u8>& buf) {
    if constexpr (requires { r.read_to_end(buf); }) {
        return r.read_to_end(buf);
    } else {
        return default_read_to_end(r, buf, None);
    }
}

// Runs `op` on the string's bytes and keeps what it appended only if that
// is valid UTF-8; a panic inside `op` also cuts the string back.
template <class F>
Result<usize> append_to_string(String& s, F&& op) {
    struct Guard {
        Vec<u8>* bytes;
        usize len;
        ~Guard() {
            if (bytes != nullptr) bytes->set_len(len);
        }
    };
    Vec<u8>& v = s.as_mut_vec();
    Guard g{&v, v.len()};
    Result<usize> res = ::std::forward<F>(op)(v);
    auto valid = core::str::validations::run_utf8_validation(v.as_ptr() + g.len, v.len() - g.len);
    if (valid.is_ok()) {
        g.bytes = nullptr;
        return res;
    }
    if (res.is_err()) return res;
    return Err(Error::from_static_message(error::const_error::INVALID_UTF8));
}

template <class R>
Result<usize> default_read_to_string(R& r, String& s, Option<usize> size_hint) {
    return append_to_string(s, [&](Vec<u8>& v) { return default_read_to_end(r, v, size_hint); });
}
template <class R>
Result<usize> read_to_string(R& r, String& s) {
    if constexpr (requires { r.read_to_string(s); }) {
        return r.read_to_string(s);
    } else {
        return append_to_string(s, [&](Vec<u8>& v) { return read_to_end(r, v); });
    }
}

template <Write W>
Result<usize> write(W& w, Slice<const u8> data) {
    return w.write(data);
}
template <Write W>
Result<void> flush(W& w) {
    return w.flush();
}
template <class W>
bool is_write_vectored(W& w) {
    if constexpr (requires { w.is_write_vectored(); }) {
        return w.is_write_vectored();
    } else {
        return false;
    }
}
template <class W>
Result<usize> write_vectored(W& w, Slice<const IoSlice> bufs) {
    if constexpr (requires { w.write_vectored(bufs); }) {
        return w.write_vectored(bufs);
    } else {
        for (const IoSlice& b : bufs)
            if (b.len != 0) return write(w, b.as_slice());
        return write(w, Slice<const u8>{});
    }
}

template <class W>
Result<void> default_write_all(W& w, Slice<const u8> data) {
    while (data.len != 0) {
        auto res = write(w, data);
        if (res.is_ok()) {
            usize n = res.value();
            if (n == 0) return Err(Error::from_static_message(error::const_error::WRITE_ALL_EOF));
            data.ptr += n;
            data.len -= n;
        } else if (!res.error().is_interrupted()) {
            return Err(::std::move(res.error()));
        }
    }
    return Ok();
}
template <class W>
Result<void> write_all(W& w, Slice<const u8> data) {
    if constexpr (requires { w.write_all(data); }) {
        return w.write_all(data);
    } else {
        return default_write_all(w, data);
    }
}

template <class W>
Result<void> default_write_all_vectored(W& w, Slice<IoSlice> bufs) {
    IoSlice::advance_slices(bufs, 0);
    while (bufs.len != 0) {
        auto res = write_vectored(w, Slice<const IoSlice>{bufs.ptr, bufs.len});
        if (res.is_ok()) {
            if (res.value() == 0)
                return Err(Error::from_static_message(error::const_error::WRITE_ALL_EOF));
            IoSlice::advance_slices(bufs, res.value());
        } else if (!res.error().is_interrupted()) {
            return Err(::std::move(res.error()));
        }
    }
    return Ok();
}
template <class W>
Result<void> write_all_vectored(W& w, Slice<IoSlice> bufs) {
    if constexpr (requires { w.write_all_vectored(bufs); }) {
        return w.write_all_vectored(bufs);
    } else {
        return default_write_all_vectored(w, bufs);
    }
}

namespace default_write_fmt {
// The formatting output over a writer: the first I/O error is kept, and the
// engine only learns that something failed.
template <class W>
struct Adapter {
    W* inner;
    Option<Error> error;

    core::fmt::Result write_str(Str s) {
        auto res = write_all(*inner, bytes_of(s));
        if (res.is_ok()) return core::fmt::OK;
        error = Option<Error>(::std::move(res.error()));
        return core::fmt::ERR;
    }
};
}  // namespace default_write_fmt

template <class W>
Result<void> write_fmt_through_adapter(W& w, core::fmt::Arguments args,
                                       SourceLocation loc = SourceLocation::current()) {
    default_write_fmt::Adapter<W> out{&w, None};
    if (core::fmt::write(out, args).is_ok()) return Ok();
    if (out.error.is_some()) return Err(::std::move(*out.error));
    formatter_error_without_io_error(loc);
}
template <class W>
Result<void> write_fmt(W& w, core::fmt::Arguments args,
                       SourceLocation loc = SourceLocation::current()) {
    if constexpr (requires { w.write_fmt(args); }) {
        return w.write_fmt(args);
    } else {
        return write_fmt_through_adapter(w, args, loc);
    }
}

// ---- Dynamically typed readers and writers ----

struct WriteVTable {
    core::dyn::Header header;
    Result<usize> (*write)(void*, Slice<const u8>);
    Result<usize> (*write_vectored)(void*, Slice<const IoSlice>);
    bool (*is_write_vectored)(void*);
    Result<void> (*flush)(void*);
    Result<void> (*write_all)(void*, Slice<const u8>);
    Result<void> (*write_all_vectored)(void*, Slice<IoSlice>);
    Result<void> (*write_fmt)(void*, core::fmt::Arguments);
};

template <class W>
struct WriteTable {
    static constexpr WriteVTable VALUE{
        core::dyn::header_for<W>(),
        [](void* p, Slice<const u8> b) { return io::write(*static_cast<W*>(p), b); },
        [](void* p, Slice<const IoSlice> b) { return io::write_vectored(*static_cast<W*>(p), b); },
        [](void* p) { return io::is_write_vectored(*static_cast<W*>(p)); },
        [](void* p) { return io::flush(*static_cast<W*>(p)); },
        [](void* p, Slice<const u8> b) { return io::write_all(*static_cast<W*>(p), b); },
        [](void* p, Slice<IoSlice> b) { return io::write_all_vectored(*static_cast<W*>(p), b); },
        [](void* p, core::fmt::Arguments a) { return io::write_fmt(*static_cast<W*>(p), a); },
    };
};

// `&mut dyn Write`; itself a writer.
struct DynWrite {
    void* data;
    const WriteVTable* vtable;

    template <class W>
    static DynWrite of(W& w) {
        return DynWrite{&w, &WriteTable<W>::VALUE};
    }
    Result<usize> write(Slice<const u8> b) { return vtable->write(data, b); }
    Result<usize> write_vectored(Slice<const IoSlice> b) { return vtable->write_vectored(data, b); }
    bool is_write_vectored() { return vtable->is_write_vectored(data); }
    Result<void> flush() { return vtable->flush(data); }
    Result<void> write_all(Slice<const u8> b) { return vtable->write_all(data, b); }
    Result<void> write_all_vectored(Slice<IoSlice> b) {
        return vtable->write_all_vectored(data, b);
    }
    Result<void> write_fmt(core::fmt::Arguments a) { return vtable->write_fmt(data, a); }
};

struct ReadVTable {
    core::dyn::Header header;
    Result<usize> (*read)(void*, Slice<u8>);
    Result<usize> (*read_vectored)(void*, Slice<const IoSliceMut>);
    Result<void> (*read_buf)(void*, BorrowedBuf&);
    Result<void> (*read_exact)(void*, Slice<u8>);
    Result<usize> (*read_to_end)(void*, Vec<u8>&);
    Result<usize> (*read_to_string)(void*, String&);
};

template <class R>
struct ReadTable {
    static constexpr ReadVTable VALUE{
        core::dyn::header_for<R>(),
        [](void* p, Slice<u8> b) { return io::read(*static_cast<R*>(p), b); },
        [](void* p, Slice<const IoSliceMut> b) {
            return io::read_vectored(*static_cast<R*>(p), b);
        },
        [](void* p, BorrowedBuf& b) { return io::read_buf(*static_cast<R*>(p), b); },
        [](void* p, Slice<u8> b) { return io::read_exact(*static_cast<R*>(p), b); },
        [](void* p, Vec<u8>& v) { return io::read_to_end(*static_cast<R*>(p), v); },
        [](void* p, String& s) { return io::read_to_string(*static_cast<R*>(p), s); },
    };
};

// `&mut dyn Read`; itself a reader.
struct DynRead {
    void* data;
    const ReadVTable* vtable;

    template <class R>
    static DynRead of(R& r) {
        return DynRead{&r, &ReadTable<R>::VALUE};
    }
    Result<usize> read(Slice<u8> b) { return vtable->read(data, b); }
    Result<usize> read_vectored(Slice<const IoSliceMut> b) {
        return vtable->read_vectored(data, b);
    }
    Result<void> read_buf(BorrowedBuf& b) { return vtable->read_buf(data, b); }
    Result<void> read_exact(Slice<u8> b) { return vtable->read_exact(data, b); }
    Result<usize> read_to_end(Vec<u8>& v) { return vtable->read_to_end(data, v); }
    Result<usize> read_to_string(String& s) { return vtable->read_to_string(data, s); }
};

// ---- Buffered readers: delimiters and lines ----

// Consumes through the delimiter or to the end of the stream, handing each
// run to `take` before it is consumed; returns the count consumed.
template <BufRead R, class F>
Result<usize> consume_until(R& r, u8 delim, F take) {
    usize read = 0;
    for (;;) {
        auto fb = r.fill_buf();
        if (fb.is_err()) {
            if (fb.error().is_interrupted()) continue;
            return Err(::std::move(fb.error()));
        }
        Slice<const u8> avail = fb.value();
        const u8* hit = memchr(delim, avail);
        usize n = hit != nullptr ? static_cast<usize>(hit - avail.ptr) + 1 : avail.len;
        take(avail.ptr, n);
        r.consume(n);
        read += n;
        if (hit != nullptr || n == 0) return Ok(read);
    }
}

// Appends through the delimiter (kept) or to the end of the stream; returns
// the count appended.
template <BufRead R>
Result<usize> read_until(R& r, u8 delim, Vec<u8>& out) {
    return consume_until(r, delim, [&](const u8* p, usize n) { out.extend_from_slice(p, n); });
}

// `read_until` of the newline under the append-to-string guard.
template <BufRead R>
Result<usize> read_line(R& r, String& s) {
    return append_to_string(s, [&](Vec<u8>& v) { return read_until(r, '\n', v); });
}

// Skips through the delimiter; returns the count skipped.
template <BufRead R>
Result<usize> skip_until(R& r, u8 delim) {
    return consume_until(r, delim, [](const u8*, usize) {});
}

// GCC's sanitizer builds take the inactive member of the result's union for
// a read in the moves below.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The lines of a buffered reader, each without its "\n" or "\r\n".
template <BufRead R>
class Lines {
public:
    explicit Lines(R& r) : r_(&r) {}
    Option<Result<String>> next() {
        String s;
        auto res = read_line(*r_, s);
        if (res.is_err()) return Option<Result<String>>(Err(::std::move(res.error())));
        if (res.value() == 0) return None;
        Vec<u8>& v = s.as_mut_vec();
        if (v.len() != 0 && v.as_ptr()[v.len() - 1] == '\n') {
            v.set_len(v.len() - 1);
            if (v.len() != 0 && v.as_ptr()[v.len() - 1] == '\r') v.set_len(v.len() - 1);
        }
        return Option<Result<String>>(Ok(::std::move(s)));
    }

private:
    R* r_;
};
template <BufRead R>
Lines<R> lines(R& r) {
    return Lines<R>(r);
}

// The pieces between delimiters, each without its delimiter.
template <BufRead R>
class Split {
public:
    Split(R& r, u8 delim) : r_(&r), delim_(delim) {}
    Option<Result<Vec<u8>>> next() {
        Vec<u8> v;
        auto res = read_until(*r_, delim_, v);
        if (res.is_err()) return Option<Result<Vec<u8>>>(Err(::std::move(res.error())));
        if (res.value() == 0) return None;
        if (v.as_ptr()[v.len() - 1] == delim_) v.set_len(v.len() - 1);
        return Option<Result<Vec<u8>>>(Ok(::std::move(v)));
    }

private:
    R* r_;
    u8 delim_;
};
template <BufRead R>
Split<R> split(R& r, u8 delim) {
    return Split<R>(r, delim);
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// ---- copy ----

// How large a buffer `copy` uses for a destination.
template <class W>
usize copy_buffer_size(W&) {
    return DEFAULT_BUF_SIZE;
}
// A growable vector: its spare room, but at least 8192.
inline usize copy_buffer_size(Vec<u8>& v) {
    usize spare = v.capacity() - v.len();
    return spare > DEFAULT_BUF_SIZE ? spare : DEFAULT_BUF_SIZE;
}

namespace detail {
// The kernel's copy between two descriptors: true when it finished (or
// failed, leaving the error in `error`); false when the caller must go on
// with reads and writes. `written` counts the bytes moved either way.
ZELK_EXPORT bool kernel_copy(i32 reader, i32 writer, u64& written, Option<Error>& error);
}  // namespace detail

// Copies the whole reader into the writer; returns the count. Between two
// descriptors (files, pipes) the kernel moves the bytes where it can.
template <class R, class W>
Result<u64> copy(R& r, W& w) {
    u64 total = 0;
    if constexpr (requires {
                      { kernel_copy_fd(r) } -> ::std::same_as<i32>;
                      { kernel_copy_fd(w) } -> ::std::same_as<i32>;
                  }) {
        Option<Error> error;
        if (detail::kernel_copy(kernel_copy_fd(r), kernel_copy_fd(w), total, error)) {
            if (error.is_some()) return Err(::std::move(*error));
            return Ok(total);
        }
    }
    if constexpr (::std::is_same_v<W, Vec<u8>>) {
        // The vector reads in place, growing by its own policy.
        if (w.capacity() - w.len() < DEFAULT_BUF_SIZE) w.reserve(DEFAULT_BUF_SIZE);
        auto res = read_to_end(r, w);
        if (res.is_err()) return Err(::std::move(res.error()));
        return Ok(total + static_cast<u64>(res.value()));
    } else {
        u8 stack[DEFAULT_BUF_SIZE];
        for (;;) {
            auto res = read(r, Slice<u8>{stack, sizeof stack});
            if (res.is_err()) {
                if (res.error().is_interrupted()) continue;
                return Err(::std::move(res.error()));
            }
            usize n = res.value();
            if (n == 0) return Ok(total);
            auto wr = write_all(w, Slice<const u8>{stack, n});
            if (wr.is_err()) return Err(::std::move(wr.error()));
            total += n;
        }
    }
}

}  // namespace zelk::std::io
