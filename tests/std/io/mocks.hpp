// Scripted readers and writers that record every call made on them.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "std/src/io/mod.hpp"

namespace io_test {

namespace zio = zelk::std::io;

// One scripted step: bytes to hand out, or an OS error number.
struct Step {
    std::string data;
    int error = 0;
};

// Hands out `data` in pieces of at most `chunk` bytes, with scripted errors
// first; records the size of every request.
struct ScriptReader {
    std::deque<Step> steps;
    std::vector<size_t> requests;

    zio::Result<zelk::usize> read(zelk::Slice<zelk::u8> dst) {
        requests.push_back(dst.len);
        if (steps.empty()) return zelk::Ok(zelk::usize{0});
        Step& s = steps.front();
        if (s.error != 0) {
            int e = s.error;
            steps.pop_front();
            return zelk::Err(zio::Error::from_raw_os_error(e));
        }
        size_t n = std::min(dst.len, s.data.size());
        s.data.copy(reinterpret_cast<char*>(dst.ptr), n);
        s.data.erase(0, n);
        if (s.data.empty()) steps.pop_front();
        return zelk::Ok(zelk::usize{n});
    }
};

// Accepts at most `limit` bytes per call, or fails with scripted errors
// (consumed in order; 0 means accept); records each call's bytes.
struct ScriptWriter {
    size_t limit = SIZE_MAX;
    std::deque<int> errors;
    std::vector<std::string> calls;
    std::string out;
    int flushes = 0;

    zio::Result<zelk::usize> write(zelk::Slice<const zelk::u8> b) {
        if (!errors.empty()) {
            int e = errors.front();
            errors.pop_front();
            if (e != 0) return zelk::Err(zio::Error::from_raw_os_error(e));
        }
        size_t n = std::min(limit, b.len);
        calls.emplace_back(reinterpret_cast<const char*>(b.ptr), n);
        out.append(reinterpret_cast<const char*>(b.ptr), n);
        return zelk::Ok(zelk::usize{n});
    }
    zio::Result<void> flush() {
        ++flushes;
        return zelk::Ok();
    }
};

// ScriptWriter with a vectored write that records one call per list.
struct VectoredWriter : ScriptWriter {
    zio::Result<zelk::usize> write_vectored(zelk::Slice<const zio::IoSlice> bufs) {
        std::string joined;
        for (const auto& b : bufs) joined.append(reinterpret_cast<const char*>(b.base), b.len);
        size_t n = std::min(limit, joined.size());
        calls.push_back(joined.substr(0, n));
        out += joined.substr(0, n);
        return zelk::Ok(zelk::usize{n});
    }
    bool is_write_vectored() { return true; }
};

}  // namespace io_test
