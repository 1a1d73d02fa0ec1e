// Observes the heap layer's allocation requests by interposing the entry
// points: the library reaches them through the PLT, so this executable's
// definitions are the ones it calls. Each forwards to the library's own.
// Included by exactly one file of each test executable.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <string>
#include <vector>

namespace spy {

struct Call {
    enum Kind { Alloc, AllocZeroed, Realloc, Dealloc } kind;
    size_t size;      // new size for Realloc
    size_t old_size;  // Realloc and Dealloc
    size_t align;
    bool operator==(const Call&) const = default;
};

inline std::vector<Call>& calls() {
    static std::vector<Call> v;
    return v;
}
inline bool recording = false;
// Counts down on each allocating call; the call that takes it to 0 fails.
inline int fail_in = -1;
inline long live_blocks = 0;
// The first byte of the last non-empty block freed, read just before it went.
inline int last_freed_first_byte = -1;

inline void start() {
    calls().clear();
    calls().reserve(1024);
    fail_in = -1;
    recording = true;
}
inline std::vector<Call> stop() {
    recording = false;
    return calls();
}

inline bool should_fail() {
    if (fail_in < 0) return false;
    return fail_in-- == 0;
}
inline void record(Call c) {
    if (recording) calls().push_back(c);
}

template <class Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

inline std::string describe(const std::vector<Call>& cs) {
    static const char* names[] = {"alloc", "alloc_zeroed", "realloc", "dealloc"};
    std::string s;
    for (const auto& c : cs)
        s += std::string(names[c.kind]) + "(" + std::to_string(c.old_size) + "->" +
             std::to_string(c.size) + ", " + std::to_string(c.align) + ") ";
    return s;
}

}  // namespace spy

extern "C" void* __zelk_alloc(size_t size, size_t align) {
    static auto real = spy::next<void* (*)(size_t, size_t)>("__zelk_alloc");
    spy::record({spy::Call::Alloc, size, 0, align});
    if (spy::should_fail()) return nullptr;
    void* p = real(size, align);
    if (p) ++spy::live_blocks;
    return p;
}
extern "C" void* __zelk_alloc_zeroed(size_t size, size_t align) {
    static auto real = spy::next<void* (*)(size_t, size_t)>("__zelk_alloc_zeroed");
    spy::record({spy::Call::AllocZeroed, size, 0, align});
    if (spy::should_fail()) return nullptr;
    void* p = real(size, align);
    if (p) ++spy::live_blocks;
    return p;
}
extern "C" void* __zelk_realloc(void* ptr, size_t old_size, size_t align, size_t new_size) {
    static auto real = spy::next<void* (*)(void*, size_t, size_t, size_t)>("__zelk_realloc");
    spy::record({spy::Call::Realloc, new_size, old_size, align});
    if (spy::should_fail()) return nullptr;
    return real(ptr, old_size, align, new_size);
}
extern "C" void __zelk_dealloc(void* ptr, size_t size, size_t align) {
    static auto real = spy::next<void (*)(void*, size_t, size_t)>("__zelk_dealloc");
    spy::record({spy::Call::Dealloc, 0, size, align});
    --spy::live_blocks;
    if (size != 0) spy::last_freed_first_byte = *static_cast<unsigned char*>(ptr);
    real(ptr, size, align);
}
