// The compiled-template contract between compiled programs and the engine:
// the result byte, argument entries, `Arguments`, and the format-string
// encoder that turns "x = {:>8.3}" into template bytes. The encoder is
// constexpr so that templates are built at compile time (a malformed string
// is a compile error) and the same code serves run-time placeholders.
#pragma once

#include <concepts>
#include <type_traits>

#include "core/src/prelude.hpp"

namespace zelk::core::fmt {

struct Formatter;

// One byte: 0 success, 1 error (`core::fmt::Error` carries no data).
struct [[nodiscard]] Result {
    u8 byte;
    constexpr bool is_ok() const { return byte == 0; }
    constexpr bool is_err() const { return byte != 0; }
    constexpr bool operator==(const Result&) const = default;
};
inline constexpr Result OK{0};
inline constexpr Result ERR{1};

// The formatting error value itself (Display and Debug live in mod.hpp).
struct Error {
    constexpr bool operator==(const Error&) const = default;
};

// Takes the value's address and the formatter; the entry's trait is the function.
using FmtFn = Result (*)(const void*, Formatter&);

namespace rt {

// Bits of the options word.
inline constexpr u32 FILL_MASK = 0x1F'FFFF;
inline constexpr u32 SIGN_PLUS = 1u << 21;
inline constexpr u32 SIGN_MINUS = 1u << 22;
inline constexpr u32 ALTERNATE = 1u << 23;
inline constexpr u32 ZERO_PAD = 1u << 24;
inline constexpr u32 DEBUG_LOWER_HEX = 1u << 25;
inline constexpr u32 DEBUG_UPPER_HEX = 1u << 26;
inline constexpr u32 WIDTH_GIVEN = 1u << 27;
inline constexpr u32 PRECISION_GIVEN = 1u << 28;
inline constexpr u32 ALIGN_SHIFT = 29;
inline constexpr u32 ALIGN_MASK = 3u << ALIGN_SHIFT;
inline constexpr u32 DEFAULT_OPTIONS = 0x6000'0020;

enum class Alignment : u8 { Left = 0, Right = 1, Center = 2, Unknown = 3 };

// Template bytes.
inline constexpr u8 END = 0x00;
inline constexpr u8 LONG_LITERAL = 0x80;
inline constexpr u8 ARG = 0xC0;
inline constexpr u8 HAS_OPTIONS = 1, HAS_WIDTH = 2, HAS_PRECISION = 4, HAS_INDEX = 8,
                    WIDTH_FROM_COUNT = 16, PRECISION_FROM_COUNT = 32;

// Refuses a count that does not fit 16 bits.
[[noreturn]] ZELK_EXPORT ZELK_COLD void count_out_of_range();

// One argument entry: a value with its formatting function, or a count.
struct Argument {
    const void* value;
    uintptr_t word;

    static Argument from_value(const void* v, FmtFn f) {
        return Argument{v, reinterpret_cast<uintptr_t>(f)};
    }
    static Argument from_count(usize n) {
        if (n > 0xFFFF) count_out_of_range();
        return Argument{nullptr, n};
    }
    bool is_count() const { return value == nullptr; }
    u16 count() const { return static_cast<u16>(word); }
    FmtFn function() const { return reinterpret_cast<FmtFn>(word); }
};
static_assert(sizeof(Argument) == 16);

}  // namespace rt

// A compiled message: template bytes plus entries, or plain text.
struct Arguments {
    const void* word0;
    uintptr_t word1;

    static Arguments from_str(Str s) {
        return Arguments{s.ptr, (static_cast<uintptr_t>(s.len) << 1) | 1};
    }
    static Arguments from_template(const u8* tmpl, const rt::Argument* entries) {
        return Arguments{tmpl, reinterpret_cast<uintptr_t>(entries)};
    }
    bool is_plain() const { return (word1 & 1) != 0; }
    // The text when the message has no placeholders.
    Str as_str() const {
        return Str(static_cast<const char*>(word0), static_cast<usize>(word1 >> 1));
    }
    const u8* template_bytes() const { return static_cast<const u8*>(word0); }
    const rt::Argument* entries() const { return reinterpret_cast<const rt::Argument*>(word1); }
};

namespace rt {

enum class Trait : u8 {
    Display,
    Debug,
    LowerHex,
    UpperHex,
    Octal,
    Binary,
    LowerExp,
    UpperExp,
    Pointer
};

enum class ParseError : u8 {
    None,
    UnmatchedOpen,     // '{' without its '}'
    UnmatchedClose,    // '}' not part of "}}" or a placeholder
    BadArgument,       // argument position is not a decimal index
    BadSpec,           // unknown characters in the options
    CountTooLarge,     // literal width or precision above 65535
    TooManyArguments,  // more than 65535 arguments or entries
    NamedArgument,     // names need a compiler; C++ callers use positions
};

// A width or precision: absent, literal, or taken from an argument.
struct Count {
    enum Kind : u8 { None, Literal, FromArg } kind = None;
    u16 value = 0;  // the literal, or the source argument index
};

struct Spec {
    u16 arg = 0;  // source argument holding the value
    Trait trait = Trait::Display;
    u32 options = DEFAULT_OPTIONS;  // without the width/precision fields
    Count width, precision;
};

inline constexpr u32 NOT_A_SCALAR = 0xFFFF'FFFF;

// Decodes one UTF-8 scalar at s[i] and advances i past it; a malformed or
// truncated sequence, an overlong form, a surrogate or a value past U+10FFFF
// gives NOT_A_SCALAR and advances one byte.
constexpr u32 decode_utf8(const char* s, usize n, usize& i) {
    auto b = [&](usize k) { return static_cast<u32>(static_cast<u8>(s[k])); };
    u32 c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    usize len = c >= 0xC2 && c < 0xE0   ? 2
                : c >= 0xE0 && c < 0xF0 ? 3
                : c >= 0xF0 && c < 0xF5 ? 4
                                        : 0;
    if (len == 0 || i + len > n) {
        ++i;
        return NOT_A_SCALAR;
    }
    u32 v = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (usize k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            ++i;
            return NOT_A_SCALAR;
        }
        v = (v << 6) | (b(i + k) & 0x3F);
    }
    u32 min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        ++i;
        return NOT_A_SCALAR;
    }
    i += len;
    return v;
}

// Parses a format string; calls `sink.literal(ptr, len)` for each run of text
// (escapes `{{` and `}}` split runs) and `sink.placeholder(spec)` for each
// placeholder. `next_arg` ends as one past the highest implicit argument.
template <class Sink>
constexpr ParseError parse(const char* s, usize n, Sink& sink, usize& pos) {
    usize next_arg = 0;
    usize i = 0;
    usize run = 0;  // start of the current literal run
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    auto number = [&](usize& at, u32& out) {
        u32 v = 0;
        while (at < n && is_digit(s[at])) {
            v = v * 10 + static_cast<u32>(s[at] - '0');
            if (v > 0xFFFF) v = 0x10000;  // saturate; the caller refuses it
            ++at;
        }
        out = v;
    };
    while (i < n) {
        char c = s[i];
        if (c == '}') {
            if (i + 1 < n && s[i + 1] == '}') {
                sink.literal(s + run, i + 1 - run);
                i += 2;
                run = i;
                continue;
            }
            pos = i;
            return ParseError::UnmatchedClose;
        }
        if (c != '{') {
            ++i;
            continue;
        }
        if (i + 1 < n && s[i + 1] == '{') {
            sink.literal(s + run, i + 1 - run);
            i += 2;
            run = i;
            continue;
        }
        if (i > run) sink.literal(s + run, i - run);
        pos = i;
        ++i;
        Spec spec;
        bool explicit_arg = false;
        u32 arg = 0;
        if (i < n && is_digit(s[i])) {
            number(i, arg);
            if (arg > 0xFFFF) return ParseError::TooManyArguments;
            explicit_arg = true;
        } else if (i < n && (s[i] == '_' || ((s[i] | 0x20) >= 'a' && (s[i] | 0x20) <= 'z'))) {
            return ParseError::NamedArgument;
        }
        if (i >= n) return ParseError::UnmatchedOpen;
        if (s[i] == ':') {
            ++i;
            // [[fill]align]
            u32 opts = DEFAULT_OPTIONS;
            auto align_of = [](u32 ch) -> int {
                return ch == '<' ? 0 : ch == '>' ? 1 : ch == '^' ? 2 : -1;
            };
            if (i < n && s[i] != '}') {
                usize j = i;
                u32 fill = decode_utf8(s, n, j);
                if (j < n && align_of(static_cast<u8>(s[j])) >= 0) {
                    if (fill == NOT_A_SCALAR) return ParseError::BadSpec;
                    opts = (opts & ~FILL_MASK) | fill;
                    opts = (opts & ~ALIGN_MASK) |
                           (static_cast<u32>(align_of(static_cast<u8>(s[j]))) << ALIGN_SHIFT);
                    i = j + 1;
                } else if (align_of(fill) >= 0) {
                    opts = (opts & ~ALIGN_MASK) | (static_cast<u32>(align_of(fill)) << ALIGN_SHIFT);
                    i = j;
                }
            }
            if (i < n && s[i] == '+') {
                opts |= SIGN_PLUS;
                ++i;
            } else if (i < n && s[i] == '-') {
                opts |= SIGN_MINUS;
                ++i;
            }
            if (i < n && s[i] == '#') {
                opts |= ALTERNATE;
                ++i;
            }
            // A '0' is the zero flag unless it starts a count reference "0$".
            if (i < n && s[i] == '0' && !(i + 1 < n && s[i + 1] == '$')) {
                opts |= ZERO_PAD;
                ++i;
            }
            auto count = [&](Count& out) -> ParseError {
                if (i >= n || !is_digit(s[i])) {
                    if (i < n && (s[i] == '_' || ((s[i] | 0x20) >= 'a' && (s[i] | 0x20) <= 'z'))) {
                        // A name followed by '$' would be a named count.
                        usize j = i;
                        while (j < n && (s[j] == '_' || is_digit(s[j]) ||
                                         ((s[j] | 0x20) >= 'a' && (s[j] | 0x20) <= 'z')))
                            ++j;
                        if (j < n && s[j] == '$') return ParseError::NamedArgument;
                    }
                    return ParseError::None;
                }
                u32 v = 0;
                number(i, v);
                if (i < n && s[i] == '$') {
                    ++i;
                    if (v > 0xFFFF) return ParseError::TooManyArguments;
                    out = Count{Count::FromArg, static_cast<u16>(v)};
                } else {
                    if (v > 0xFFFF) return ParseError::CountTooLarge;
                    out = Count{Count::Literal, static_cast<u16>(v)};
                }
                return ParseError::None;
            };
            if (ParseError e = count(spec.width); e != ParseError::None) return e;
            bool star = false;
            if (i < n && s[i] == '.') {
                ++i;
                if (i < n && s[i] == '*') {
                    ++i;
                    star = true;
                } else {
                    if (i >= n || !is_digit(s[i])) {
                        if (ParseError e = count(spec.precision); e != ParseError::None) return e;
                        return ParseError::BadSpec;
                    }
                    if (ParseError e = count(spec.precision); e != ParseError::None) return e;
                }
            }
            // The type.
            Trait t = Trait::Display;
            if (i < n && s[i] == '?') {
                t = Trait::Debug;
                ++i;
            } else if (i + 1 < n && (s[i] == 'x' || s[i] == 'X') && s[i + 1] == '?') {
                t = Trait::Debug;
                opts |= s[i] == 'x' ? DEBUG_LOWER_HEX : DEBUG_UPPER_HEX;
                i += 2;
            } else if (i < n && s[i] != '}') {
                switch (s[i]) {
                    case 'x':
                        t = Trait::LowerHex;
                        break;
                    case 'X':
                        t = Trait::UpperHex;
                        break;
                    case 'o':
                        t = Trait::Octal;
                        break;
                    case 'b':
                        t = Trait::Binary;
                        break;
                    case 'e':
                        t = Trait::LowerExp;
                        break;
                    case 'E':
                        t = Trait::UpperExp;
                        break;
                    case 'p':
                        t = Trait::Pointer;
                        break;
                    default:
                        return i + 1 >= n ? ParseError::UnmatchedOpen : ParseError::BadSpec;
                }
                ++i;
            }
            if (i >= n) return ParseError::UnmatchedOpen;
            if (s[i] != '}') return ParseError::BadSpec;
            if (star) {
                // ".*" takes the precision from the next implicit argument,
                // ahead of the value.
                if (next_arg > 0xFFFF) return ParseError::TooManyArguments;
                spec.precision = Count{Count::FromArg, static_cast<u16>(next_arg++)};
            }
            if (spec.width.kind != Count::None) opts |= WIDTH_GIVEN;
            if (spec.precision.kind != Count::None) opts |= PRECISION_GIVEN;
            spec.options = opts;
            spec.trait = t;
        } else if (s[i] != '}') {
            return explicit_arg || i + 1 < n ? ParseError::BadArgument : ParseError::UnmatchedOpen;
        }
        if (!explicit_arg) {
            if (next_arg > 0xFFFF) return ParseError::TooManyArguments;
            arg = static_cast<u32>(next_arg++);
        }
        spec.arg = static_cast<u16>(arg);
        sink.placeholder(spec);
        ++i;  // the '}'
        run = i;
    }
    if (i > run) sink.literal(s + run, i - run);
    pos = n;
    return ParseError::None;
}

// What an argument entry holds: a source argument with a trait, or a count.
struct EntryDesc {
    bool is_count = false;
    u16 arg = 0;
    Trait trait = Trait::Display;
    u32 debug_hex = 0;  // kept so {:x?} and {:?} of one argument share nothing
};

// Sink that turns the parse into template bytes and entry descriptions.
// With `out == nullptr` it only measures. Value entries come first, one per
// distinct (argument, trait), then one count entry per distinct count argument.
struct Encoder {
    u8* out = nullptr;
    usize len = 0;
    usize cap = 0;
    EntryDesc* entries = nullptr;  // capacity `entries_cap`
    usize entries_cap = 0;
    usize n_values = 0;
    usize n_counts = 0;
    usize args_seen = 0;  // one past the highest source argument referenced
    usize literal_len = 0;
    usize n_placeholders = 0;
    usize running = 0;  // the engine's running entry index
    bool overflow = false;
    // First pass results that fix the count entries' positions.
    usize fixed_values = 0;
    bool second_pass = false;
    // Pending literal text, merged across escape splits.
    const char* pending[64] = {};
    usize pending_len[64] = {};
    usize n_pending = 0;
    usize pending_total = 0;

    constexpr void put(u8 b) {
        if (out != nullptr && len < cap) out[len] = b;
        ++len;
    }
    constexpr void put16(u32 v) {
        put(static_cast<u8>(v));
        put(static_cast<u8>(v >> 8));
    }
    constexpr void put32(u32 v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    }
    constexpr void flush_literal() {
        // Runs of up to 127 bytes are short literals, longer ones long literals.
        usize total = pending_total;
        usize pi = 0, po = 0;
        while (total > 0) {
            usize chunk = total <= 0x7F ? total : (total < 0xFFFF ? total : 0xFFFF);
            if (chunk <= 0x7F) {
                put(static_cast<u8>(chunk));
            } else {
                put(LONG_LITERAL);
                put16(static_cast<u32>(chunk));
            }
            for (usize k = 0; k < chunk; ++k) {
                put(static_cast<u8>(pending[pi][po]));
                if (++po == pending_len[pi]) {
                    ++pi;
                    po = 0;
                }
            }
            total -= chunk;
        }
        n_pending = 0;
        pending_total = 0;
    }
    constexpr void literal(const char* p, usize n) {
        if (n == 0) return;
        literal_len += n;
        if (n_pending == 64) flush_literal();  // still correct, one more marker
        pending[n_pending] = p;
        pending_len[n_pending] = n;
        ++n_pending;
        pending_total += n;
    }
    constexpr usize entry_for(EntryDesc d) {
        // Measuring, counts go to the upper half; emitting, right after the values.
        usize lo = d.is_count ? (second_pass ? fixed_values : entries_cap / 2) : 0;
        usize limit = d.is_count || second_pass ? entries_cap : entries_cap / 2;
        usize count = d.is_count ? n_counts : n_values;
        for (usize k = 0; k < count; ++k) {
            const EntryDesc& e = entries[lo + k];
            if (e.is_count == d.is_count && e.arg == d.arg && e.trait == d.trait &&
                e.debug_hex == d.debug_hex)
                return lo + k;
        }
        usize at = lo + count;
        if (at >= limit) {
            overflow = true;
            return at;
        }
        entries[at] = d;
        (d.is_count ? n_counts : n_values) += 1;
        return at;
    }
    constexpr void note_arg(u16 a) {
        if (static_cast<usize>(a) + 1 > args_seen) args_seen = static_cast<usize>(a) + 1;
    }
    constexpr void placeholder(const Spec& sp) {
        flush_literal();
        ++n_placeholders;
        note_arg(sp.arg);
        u32 hex = sp.options & (DEBUG_LOWER_HEX | DEBUG_UPPER_HEX);
        usize index = entry_for(EntryDesc{false, sp.arg, sp.trait, hex});
        u8 marker = ARG;
        u32 width = 0, precision = 0;
        if (sp.width.kind == Count::Literal) width = sp.width.value;
        if (sp.width.kind == Count::FromArg) {
            note_arg(sp.width.value);
            width = static_cast<u32>(entry_for(EntryDesc{true, sp.width.value}));
            marker |= WIDTH_FROM_COUNT;
        }
        if (sp.precision.kind == Count::Literal) precision = sp.precision.value;
        if (sp.precision.kind == Count::FromArg) {
            note_arg(sp.precision.value);
            precision = static_cast<u32>(entry_for(EntryDesc{true, sp.precision.value}));
            marker |= PRECISION_FROM_COUNT;
        }
        if (sp.options != DEFAULT_OPTIONS) marker |= HAS_OPTIONS;
        if (sp.width.kind != Count::None) marker |= HAS_WIDTH;
        if (sp.precision.kind != Count::None) marker |= HAS_PRECISION;
        if (index != running) marker |= HAS_INDEX;
        put(marker);
        if (marker & HAS_OPTIONS) put32(sp.options);
        if (marker & HAS_WIDTH) put16(width);
        if (marker & HAS_PRECISION) put16(precision);
        if (marker & HAS_INDEX) put16(static_cast<u32>(index));
        running = index + 1;
    }
};

// Counts of one format string, from a measuring pass.
struct Shape {
    ParseError error = ParseError::None;
    usize error_pos = 0;
    usize template_len = 0;  // including the end byte
    usize n_values = 0;
    usize n_counts = 0;
    usize n_args = 0;
    usize n_placeholders = 0;
    usize literal_len = 0;
};

// Runs the encoder twice: once to learn how many value entries there are (the
// count entries follow them), once to emit. `out` may be null to measure.
// `entries` needs room for twice the entries the string can produce; a
// string of n bytes has at most n + 1.
constexpr Shape encode(const char* s, usize n, u8* out, usize cap, EntryDesc* entries,
                       usize entries_cap) {
    Shape shape;
    usize values = 0;
    for (int pass = 0; pass < 2; ++pass) {
        Encoder e;
        e.out = pass == 1 ? out : nullptr;
        e.cap = cap;
        e.entries = entries;
        e.entries_cap = entries_cap;
        e.second_pass = pass == 1;
        e.fixed_values = values;
        usize pos = 0;
        ParseError err = parse(s, n, e, pos);
        if (err == ParseError::None) e.flush_literal();
        if (err == ParseError::None && e.overflow) err = ParseError::TooManyArguments;
        if (err == ParseError::None && e.n_values + e.n_counts > 0xFFFF)
            err = ParseError::TooManyArguments;
        e.put(END);
        shape.error = err;
        shape.error_pos = pos;
        if (err != ParseError::None) return shape;
        values = e.n_values;
        shape.template_len = e.len;
        shape.n_values = e.n_values;
        shape.n_counts = e.n_counts;
        shape.n_args = e.args_seen;
        shape.n_placeholders = e.n_placeholders;
        shape.literal_len = e.literal_len;
    }
    return shape;
}

// The text of a placeholder-free format string with its escapes removed.
struct Unescaper {
    char* out = nullptr;
    usize len = 0;
    constexpr void literal(const char* p, usize n) {
        for (usize k = 0; k < n; ++k) {
            if (out != nullptr) out[len] = p[k];
            ++len;
        }
    }
    constexpr void placeholder(const Spec&) {}
};

// A format string as a template parameter: `format_args<"{} {}">(a, b)`.
template <usize N>
struct FixedString {
    char data[N];
    constexpr FixedString(const char (&s)[N]) {
        for (usize i = 0; i < N; ++i) data[i] = s[i];
    }
    constexpr usize size() const { return N - 1; }
};

template <class T, usize N>
struct Array {
    T data[N > 0 ? N : 1];
};

// Reached only during constant evaluation, where it makes the bad format
// string a compile error whose note names the fault.
void invalid_format_string_unmatched_open_brace();
void invalid_format_string_unmatched_close_brace();
void invalid_format_string_bad_argument_position();
void invalid_format_string_bad_options();
void invalid_format_string_width_or_precision_above_65535();
void invalid_format_string_too_many_arguments();
void invalid_format_string_named_arguments_unsupported();

constexpr void fail_at_compile_time(ParseError e) {
    switch (e) {
        case ParseError::None:
            break;
        case ParseError::UnmatchedOpen:
            invalid_format_string_unmatched_open_brace();
            break;
        case ParseError::UnmatchedClose:
            invalid_format_string_unmatched_close_brace();
            break;
        case ParseError::BadArgument:
            invalid_format_string_bad_argument_position();
            break;
        case ParseError::BadSpec:
            invalid_format_string_bad_options();
            break;
        case ParseError::CountTooLarge:
            invalid_format_string_width_or_precision_above_65535();
            break;
        case ParseError::TooManyArguments:
            invalid_format_string_too_many_arguments();
            break;
        case ParseError::NamedArgument:
            invalid_format_string_named_arguments_unsupported();
            break;
    }
}

// The formatting function of trait K for T: a thunk that finds the trait's
// implementation by argument-dependent lookup (`fmt_display(value, f)` and so
// on, in the value's namespace or in `core::fmt`).
template <Trait K, class T>
Result call(const void* p, Formatter& f) {
    const T& v = *static_cast<const T*>(p);
    if constexpr (K == Trait::Display) return fmt_display(v, f);
    if constexpr (K == Trait::Debug) return fmt_debug(v, f);
    if constexpr (K == Trait::LowerHex) return fmt_lower_hex(v, f);
    if constexpr (K == Trait::UpperHex) return fmt_upper_hex(v, f);
    if constexpr (K == Trait::Octal) return fmt_octal(v, f);
    if constexpr (K == Trait::Binary) return fmt_binary(v, f);
    if constexpr (K == Trait::LowerExp) return fmt_lower_exp(v, f);
    if constexpr (K == Trait::UpperExp) return fmt_upper_exp(v, f);
    if constexpr (K == Trait::Pointer) return fmt_pointer(v, f);
}

template <Trait K, class T>
concept Implements = requires(const T& v, Formatter& f) {
    requires(K != Trait::Display || requires { fmt_display(v, f); });
    requires(K != Trait::Debug || requires { fmt_debug(v, f); });
    requires(K != Trait::LowerHex || requires { fmt_lower_hex(v, f); });
    requires(K != Trait::UpperHex || requires { fmt_upper_hex(v, f); });
    requires(K != Trait::Octal || requires { fmt_octal(v, f); });
    requires(K != Trait::Binary || requires { fmt_binary(v, f); });
    requires(K != Trait::LowerExp || requires { fmt_lower_exp(v, f); });
    requires(K != Trait::UpperExp || requires { fmt_upper_exp(v, f); });
    requires(K != Trait::Pointer || requires { fmt_pointer(v, f); });
};

// Types whose library function can be stored in the entry directly.
template <Trait K, class T>
struct Direct {
    static constexpr bool has = false;
};

// Types that would format silently wrong through a conversion: a C++
// character type as a number, an unscoped enum as its number, a class as
// `bool` or a number. Their overloads are deleted (mod.hpp).
template <class T>
inline constexpr bool IS_CXX_CHAR = ::std::is_same_v<T, char> || ::std::is_same_v<T, wchar_t> ||
                                    ::std::is_same_v<T, char8_t> || ::std::is_same_v<T, char16_t>;
template <class T, bool = ::std::is_enum_v<T>>
inline constexpr bool IS_UNSCOPED_ENUM = false;
template <class T>
inline constexpr bool IS_UNSCOPED_ENUM<T, true> =
    ::std::is_convertible_v<T, ::std::underlying_type_t<T>>;
template <class T>
inline constexpr bool CONVERTS_TO_NUMBER = ::std::is_class_v<T> &&
                                           (::std::is_convertible_v<const T&, bool> ||
                                            ::std::is_convertible_v<const T&, long long> ||
                                            ::std::is_convertible_v<const T&, unsigned long long> ||
                                            ::std::is_convertible_v<const T&, char32_t>);
template <class T>
concept FormatsThroughConversion = IS_CXX_CHAR<T> || IS_UNSCOPED_ENUM<T> || CONVERTS_TO_NUMBER<T>;
template <class T>
inline constexpr bool IS_C_TEXT = ::std::is_same_v<T, const char*> || ::std::is_same_v<T, char*>;

template <Trait K, class T>
constexpr FmtFn fn_for() {
    // What would print silently wrong is refused, saying what to write.
    static_assert(!(IS_C_TEXT<T> && K != Trait::Pointer),
                  "a char pointer does not format as text: write zelk::Str::from_cstr(p) "
                  "for the text, or {:p} for the address");
    static_assert(
        !(::std::is_pointer_v<T> && !IS_C_TEXT<T> && K != Trait::Pointer && K != Trait::Debug),
        "a pointer formats only through {:p} (or {:?})");
    static_assert(!IS_CXX_CHAR<T>,
                  "a C++ char does not format: write static_cast<char32_t>(c) for the "
                  "character, or static_cast<int>(c) for its code");
    static_assert(!IS_UNSCOPED_ENUM<T> || Implements<K, T>,
                  "an unscoped enum does not format as its number: give it its own formatting "
                  "function, or write static_cast<int>(e)");
    static_assert(!CONVERTS_TO_NUMBER<T> || Implements<K, T>,
                  "a class that converts to bool or a number does not format through that "
                  "conversion: give it its own formatting function, or convert it explicitly");
    static_assert(K != Trait::Display || Implements<K, T>, "argument type has no fmt_display");
    static_assert(K != Trait::Debug || Implements<K, T>, "argument type has no fmt_debug");
    static_assert(K != Trait::LowerHex || Implements<K, T>, "argument type has no fmt_lower_hex");
    static_assert(K != Trait::UpperHex || Implements<K, T>, "argument type has no fmt_upper_hex");
    static_assert(K != Trait::Octal || Implements<K, T>, "argument type has no fmt_octal");
    static_assert(K != Trait::Binary || Implements<K, T>, "argument type has no fmt_binary");
    static_assert(K != Trait::LowerExp || Implements<K, T>, "argument type has no fmt_lower_exp");
    static_assert(K != Trait::UpperExp || Implements<K, T>, "argument type has no fmt_upper_exp");
    static_assert(K != Trait::Pointer || Implements<K, T>, "argument type has no fmt_pointer");
    if constexpr (Direct<K, T>::has) {
        return Direct<K, T>::fn;
    } else {
        return &call<K, T>;
    }
}

}  // namespace rt

// A Debug-formattable reference (`&dyn Debug`): the value and its function.
struct DebugRef {
    const void* value;
    FmtFn fmt;

    template <class T>
    static DebugRef of(const T& v) {
        return DebugRef{&v, rt::fn_for<rt::Trait::Debug, T>()};
    }
};

namespace rt {

// Everything the compiler would emit for one format string.
template <FixedString S>
struct Compiled {
    static constexpr usize ROOM = 2 * (S.size() + 1);
    static constexpr Shape shape = [] {
        Array<EntryDesc, ROOM> tmp{};
        Shape sh = encode(S.data, S.size(), nullptr, 0, tmp.data, ROOM);
        if (sh.error != ParseError::None) fail_at_compile_time(sh.error);
        return sh;
    }();
    static constexpr bool plain = shape.n_placeholders == 0;
    static constexpr usize n_entries = shape.n_values + shape.n_counts;

    static constexpr Array<u8, shape.template_len> bytes = [] {
        Array<u8, shape.template_len> b{};
        Array<EntryDesc, ROOM> tmp{};
        encode(S.data, S.size(), b.data, shape.template_len, tmp.data, ROOM);
        return b;
    }();
    static constexpr Array<EntryDesc, n_entries> entries = [] {
        Array<EntryDesc, ROOM> tmp{};
        encode(S.data, S.size(), nullptr, 0, tmp.data, ROOM);
        Array<EntryDesc, n_entries> e{};
        for (usize k = 0; k < n_entries; ++k) e.data[k] = tmp.data[k];
        return e;
    }();
    static constexpr Array<char, shape.literal_len> text = [] {
        Array<char, shape.literal_len> t{};
        Unescaper u{t.data, 0};
        usize pos = 0;
        (void)parse(S.data, S.size(), u, pos);
        return t;
    }();
};

}  // namespace rt
}  // namespace zelk::core::fmt
