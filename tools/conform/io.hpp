// Line input and buffered output over the library's own standard streams:
// the locked standard input's buffered reader, and a 64 KiB buffered writer
// over the locked standard output.
#pragma once

#include "core/src/option.hpp"
#include "core/src/prelude.hpp"
#include "std/src/io/buffered/bufwriter.hpp"
#include "std/src/io/stdio.hpp"

namespace zelk::conform {

class LineReader {
public:
    LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its '\n', valid until the next call. A last line
    // without '\n' still counts. None at the end of input or after a read error.
    Option<Slice<u8>> next_line();
    bool failed() const { return failed_; }

private:
    std::io::stdio::StdinLock in_;
    Vec<u8> line_;
    bool failed_ = false;
};

class Writer {
public:
    static constexpr usize CAPACITY = 64 * 1024;

    Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void write(Str s);
    void put(char c) {
        if (out_.spare_capacity() == 0) flush_buffer();
        Vec<u8>& b = out_.buffer_mut();
        b.as_mut_ptr()[b.len()] = static_cast<u8>(c);
        b.set_len(b.len() + 1);
    }
    // Room for `n <= CAPACITY` bytes at the end of the buffer, committed by `commit`.
    char* reserve(usize n) {
        if (out_.spare_capacity() < n) flush_buffer();
        Vec<u8>& b = out_.buffer_mut();
        return reinterpret_cast<char*>(b.as_mut_ptr() + b.len());
    }
    void commit(usize n) {
        Vec<u8>& b = out_.buffer_mut();
        b.set_len(b.len() + n);
    }
    void flush();
    // Set by the first failed write; everything after it is dropped.
    bool failed() const { return failed_; }

private:
    void flush_buffer();

    std::io::BufWriter<std::io::stdio::StdoutLock> out_;
    bool failed_ = false;
};

}  // namespace zelk::conform
