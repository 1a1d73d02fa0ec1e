// Read-only private mappings of whole files, for the symbol resolver.
#pragma once

#include <utility>

#include "alloc/src/vec/mod.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::std::sys::backtrace::mmap {

class Mmap {
public:
    Mmap(Mmap&& o) : ptr_(::std::exchange(o.ptr_, nullptr)), len_(::std::exchange(o.len_, 0)) {}
    Mmap& operator=(Mmap&& o) {
        if (this != &o) {
            release();
            ptr_ = ::std::exchange(o.ptr_, nullptr);
            len_ = ::std::exchange(o.len_, 0);
        }
        return *this;
    }
    Mmap(const Mmap&) = delete;
    ~Mmap() { release(); }

    // Maps the regular file at the NUL-terminated `path`. It is opened
    // without blocking (a FIFO or a device at the path must not stall a
    // backtrace) and refused unless it is a regular, non-empty file.
    ZELK_EXPORT static Option<Mmap> map(const char* path);

    Slice<const u8> bytes() const { return {static_cast<const u8*>(ptr_), len_}; }
    // Gives up ownership: the bytes stay mapped until `unmap_raw`.
    Slice<const u8> into_raw() {
        Slice<const u8> b = bytes();
        ptr_ = nullptr;
        len_ = 0;
        return b;
    }
    ZELK_EXPORT static void unmap_raw(Slice<const u8> bytes);

private:
    Mmap(void* p, usize n) : ptr_(p), len_(n) {}
    ZELK_EXPORT void release();
    void* ptr_;
    usize len_;
};

// Whether the NUL-terminated `path` names a regular file (links followed).
ZELK_EXPORT bool is_regular_file(const char* path);
ZELK_EXPORT bool is_directory(const char* path);
// The canonical absolute form of the NUL-terminated `path` (links resolved),
// NUL-terminated, or none.
ZELK_EXPORT Option<::zelk::alloc::vec::Vec<u8>> canonicalize(const char* path);

}  // namespace zelk::std::sys::backtrace::mmap
