#include "backtrace/src/inflate.hpp"

#include <dlfcn.h>

#include <atomic>

namespace zelk::backtrace::inflate {

namespace {

// zlib's uncompress2: inflates a zlib stream from `source` into `dest`;
// on return the lengths hold what was written and what was consumed.
using Uncompress2 = int (*)(unsigned char* dest, unsigned long* dest_len,
                            const unsigned char* source, unsigned long* source_len);
constexpr int Z_OK = 0;

// zlib is loaded on the first compressed section rather than linked: a
// process that never meets one does not need it, and where it is missing
// (a cross sysroot without it) compressed sections read as missing.
// 1 stands for "looked and not found".
constinit ::std::atomic<void*> UNCOMPRESS2{nullptr};

Uncompress2 uncompress2() {
    void* f = UNCOMPRESS2.load(::std::memory_order_acquire);
    if (f == nullptr) {
        void* lib = ::dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
        f = lib != nullptr ? ::dlsym(lib, "uncompress2") : nullptr;
        if (f == nullptr) f = reinterpret_cast<void*>(uintptr_t{1});
        UNCOMPRESS2.store(f, ::std::memory_order_release);
    }
    if (f == reinterpret_cast<void*>(uintptr_t{1})) return nullptr;
    return reinterpret_cast<Uncompress2>(f);
}

}  // namespace

bool available() { return uncompress2() != nullptr; }

bool decompress_zlib(Bytes in, Slice<u8> out) {
    Uncompress2 f = uncompress2();
    if (f == nullptr) return false;
    unsigned long out_len = out.len;
    unsigned long in_len = in.len;
    // Z_OK means the stream ended; it must end exactly at both ends.
    return f(out.ptr, &out_len, in.ptr, &in_len) == Z_OK && out_len == out.len && in_len == in.len;
}

}  // namespace zelk::backtrace::inflate
