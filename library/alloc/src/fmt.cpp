/*
 * Renders formatting arguments into an owned string with few allocations. format_inner first asks
 * estimated_capacity for a guess based on the literal text. A non-zero guess sizes the string up
 * front, and the message is written straight into it. A zero guess routes the writes through
 * Staged, which collects them on the stack and turns to the heap early only if they outgrow it. An
 * error from either write ends in formatting_failed.
 */
#include "alloc/src/fmt.hpp"

#include <utility>

#include "core/src/panicking.hpp"

namespace zelk::alloc::fmt {

namespace {
constexpr core::panic::Location FORMAT_INNER_LOCATION{Str("library/alloc/src/fmt"), 655, 14};
}

// Walks the template's bytes, adding up literal lengths and stepping over argument entries. After
// a leading argument, 6 literal bytes give 0 but 20 give 40.
usize estimated_capacity(core::fmt::Arguments args) {
    namespace rt = core::fmt::rt;
    if (args.is_plain()) return args.as_str().len;
    const u8* p = args.template_bytes();
    usize literal = 0;
    bool arg_first = false;
    bool first = true;
    for (;;) {
        u8 b = *p++;
        if (b == rt::END) break;
        // The byte is itself the length of the literal text that follows it.
        if (b < 0x80) {
            literal += b;
            p += b;
        } else if (b == rt::LONG_LITERAL) {
            // The length takes two bytes, low byte first, with the text after them.
            usize n = static_cast<usize>(p[0] | (p[1] << 8));
            literal += n;
            p += 2 + n;
        } else {
            if (first) arg_first = true;
            p += (b & rt::HAS_OPTIONS ? 4 : 0) + (b & rt::HAS_WIDTH ? 2 : 0) +
                 (b & rt::HAS_PRECISION ? 2 : 0) + (b & rt::HAS_INDEX ? 2 : 0);
        }
        first = false;
    }
    if (arg_first && literal < 16) return 0;
    return 2 * literal;
}

namespace {

[[noreturn]] ZELK_COLD void formatting_failed() {
    core::result::unwrap_failed(
        "a formatting trait implementation returned an error when the underlying stream did not",
        core::fmt::DebugRef::of(core::fmt::Error{}), FORMAT_INNER_LOCATION);
}

// Most pieces are a few bytes: copy them without a call.
inline void copy_short(u8* d, const char* s, usize n) {
    // Two fixed-size copies that may overlap cover the whole range: for n = 11, bytes 0 to 7, then
    // 3 to 10.
    if (n >= 8 && n <= 16) {
        __builtin_memcpy(d, s, 8);
        __builtin_memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        __builtin_memcpy(d, s, 4);
        __builtin_memcpy(d + n - 4, s + n - 4, 4);
    } else if (n < 4) {
        for (usize i = 0; i < n; ++i) d[i] = static_cast<u8>(s[i]);
    } else {
        __builtin_memcpy(d, s, n);
    }
}

// Without an estimate, short results are staged on the stack and allocated
// once, at the capacity that growing an empty string piece by piece would
// have reached (the string's growth policy, replayed without allocating).
struct Staged {
    static constexpr usize STACK = 256;
    u8 buf[STACK];
    usize len = 0;
    usize cap = 0;
    bool spilled = false;
    String heap;

    void write_str(Str s) {
        if (!spilled) {
            // Until the spill, cap is only a number. Pieces of 5 and 6 bytes take it from 0 to 8,
            // then to 16, since 2 * 8 exceeds 11.
            if (cap - len < s.len) {
                usize want = len + s.len;
                cap = 2 * cap > want ? 2 * cap : want;
                if (cap < 8) cap = 8;
            }
            if (s.len <= STACK - len) {
                copy_short(buf + len, s.ptr, s.len);
                len += s.len;
                return;
            }
            // cap already covers len + s.len, so neither push needs to grow the string. From here
            // on buf, len and cap are stale.
            heap = String::with_capacity(cap);
            heap.push_str(Str(buf, len));
            spilled = true;
        }
        heap.push_str(s);
    }
};

}  // namespace

String format_inner(core::fmt::Arguments args) {
    usize estimate = estimated_capacity(args);
    if (estimate != 0) {
        String s = String::with_capacity(estimate);
        if (core::fmt::write(s, args).is_err()) formatting_failed();
        return s;
    }
    Staged staged;
    if (core::fmt::write(staged, args).is_err()) formatting_failed();
    if (staged.spilled) return ::std::move(staged.heap);
    String s = String::with_capacity(staged.cap);
    s.push_str(Str(staged.buf, staged.len));
    return s;
}

}  // namespace zelk::alloc::fmt

namespace zelk::alloc::string {
core::fmt::Result fmt_display(const String& s, core::fmt::Formatter& f) {
    return f.pad(s.as_str());
}
core::fmt::Result fmt_debug(const String& s, core::fmt::Formatter& f) {
    return core::fmt::fmt_debug(s.as_str(), f);
}
}  // namespace zelk::alloc::string

namespace zelk::alloc::borrow {
core::fmt::Result fmt_display(const Cow<Str>& s, core::fmt::Formatter& f) {
    return f.pad(s.as_str());
}
}  // namespace zelk::alloc::borrow
