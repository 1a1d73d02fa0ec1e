// Buffered line input from descriptor 0 and buffered output to descriptor 1.
// Stands in for the library's standard streams until they exist; replace this
// pair with them then.
#pragma once

#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::conform {

class LineReader {
public:
    LineReader() = default;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader();

    // The next line without its '\n', valid until the next call. A last line
    // without '\n' still counts. None at the end of input or after a read error.
    Option<Slice<u8>> next_line();
    bool failed() const { return failed_; }

private:
    // Makes room and reads once; sets `eof_` at the end of input or on error.
    void fill();
    void reserve_more();

    u8* buf_ = nullptr;
    usize cap_ = 0;
    usize start_ = 0;    // first byte of the current line
    usize scanned_ = 0;  // [start_, scanned_) holds no '\n', so a long line is searched once
    usize end_ = 0;      // end of the bytes read so far
    bool eof_ = false;
    bool failed_ = false;
};

class Writer {
public:
    static constexpr usize CAPACITY = 64 * 1024;

    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void write(Str s);
    void put(char c) {
        if (len_ == CAPACITY) flush();
        buf_[len_++] = c;
    }
    // Room for `n <= CAPACITY` bytes at the end of the buffer, committed by `commit`.
    char* reserve(usize n) {
        if (CAPACITY - len_ < n) flush();
        return buf_ + len_;
    }
    void commit(usize n) { len_ += n; }
    void flush();
    // Set by the first failed write; everything after it is dropped.
    bool failed() const { return failed_; }

private:
    void write_fd(const char* p, usize n);

    usize len_ = 0;
    bool failed_ = false;
    char buf_[CAPACITY];
};

}  // namespace zelk::conform
