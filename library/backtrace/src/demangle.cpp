/*
 * Recognises and prints mangled symbol names of two schemes, legacy `_ZN...E` and v0 `_R...`.
 * try_demangle parses a name once into a Sink without a formatter, which checks it and counts its
 * output, and keeps the slices needed to print it. fmt_display parses the kept body again, this
 * time into a Sink with the caller's formatter. Legacy names are a flat list of length-prefixed
 * components; v0 names are a grammar that the class V0 parses by recursive descent, with limits on
 * depth, work and output because back references can make a short name expand greatly.
 */
#include "backtrace/src/demangle.hpp"

#include "core/src/str/validations.hpp"

namespace zelk::backtrace::demangle {

namespace {

namespace zf = core::fmt;

// Where the printers write: a formatter, or nothing at all while a name is
// being checked. Both count the bytes, so that the check and the printing
// stop at the same limit.
struct Sink {
    // Null while a name is being checked; put then counts without writing.
    zf::Formatter* f = nullptr;
    usize written = 0;
    bool too_long = false;
    bool fmt_failed = false;

    bool put(Str s) {
        // `written` never exceeds MAX_OUTPUT, so the subtraction cannot wrap. A piece that does
        // not fit is refused whole, before anything of it is written.
        if (s.len > MAX_OUTPUT - written) {
            too_long = true;
            return false;
        }
        written += s.len;
        if (f != nullptr && f->write_str(s).is_err()) {
            fmt_failed = true;
            return false;
        }
        return true;
    }
    bool put_char(char32_t c) {
        // UTF-8 needs at most 4 bytes for a character.
        char buf[4];
        return put(Str(buf, zf::encode_utf8(c, buf)));
    }
};

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_lower_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }
// Leaves out the surrogates 0xD800 to 0xDFFF, which have no valid UTF-8 encoding.
constexpr bool is_scalar(u64 v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// The bytes from `from` up to but not including `to`, pointing into `s`. Nothing is checked:
// callers must keep from <= to <= s.len.
Str sub(Str s, usize from, usize to) { return Str(s.ptr + from, to - from); }

// Digits of `v` in `base` (10 or 16, lowercase) at the end of `buf`.
Str digits(u128 v, u32 base, char (&buf)[40]) {
    // Fills the buffer from its end, so the last digit is produced first; the do-while makes 0
    // come out as "0". The largest u128 has 39 decimal digits, so 40 bytes suffice. The result
    // points into `buf` and lives as long as it does.
    usize i = sizeof buf;
    do {
        u32 d = static_cast<u32>(v % base);
        buf[--i] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        v /= base;
    } while (v != 0);
    return Str(buf + i, sizeof buf - i);
}

// ---------------------------------------------------------------------------
// Legacy: _ZN <length> <bytes> ... E [.suffix]

bool is_legacy_hash(Str c) {
    // The letter h and 16 lowercase hex digits make 17 bytes.
    if (c.len != 17 || c.ptr[0] != 'h') return false;
    for (usize i = 1; i < c.len; ++i)
        if (!is_lower_hex(c.ptr[i])) return false;
    return true;
}

// Decodes one component's escapes into `out` (or only checks them when the
// sink has no formatter). False: not a legacy component.
bool legacy_component(Str c, Sink& out) {
    struct Escape {
        Str code;
        Str text;
    };
    // The code stands between two dollar signs: `$LT$` prints `<`.
    static constexpr Escape ESCAPES[] = {{"SP", "@"}, {"BP", "*"}, {"RF", "&"}, {"LT", "<"},
                                         {"GT", ">"}, {"LP", "("}, {"RP", ")"}, {"C", ","}};
    usize i = 0;
    // An underscore before a leading escape is not part of the text: `_$LT$` prints `<`.
    if (c.len >= 2 && c.ptr[0] == '_' && c.ptr[1] == '$') i = 1;
    while (i < c.len) {
        char ch = c.ptr[i];
        if (static_cast<u8>(ch) >= 0x80) return false;
        if (ch == '.') {
            // Two dots stand for a path separator, a single one for itself: `a..b` prints `a::b`.
            bool pair = i + 1 < c.len && c.ptr[i + 1] == '.';
            if (!out.put(pair ? Str("::") : Str("."))) return false;
            i += pair ? 2 : 1;
            continue;
        }
        if (ch != '$') {
            // Plain bytes go out as one run. The run also stops before a non-ASCII byte, which the
            // next round then rejects.
            usize j = i;
            while (j < c.len && c.ptr[j] != '$' && c.ptr[j] != '.' &&
                   static_cast<u8>(c.ptr[j]) < 0x80)
                ++j;
            if (!out.put(sub(c, i, j))) return false;
            i = j;
            continue;
        }
        usize close = i + 1;
        while (close < c.len && c.ptr[close] != '$') ++close;
        // An escape without its closing dollar sign makes the whole name invalid.
        if (close == c.len) return false;
        Str code = sub(c, i + 1, close);
        i = close + 1;
        bool known = false;
        for (const Escape& e : ESCAPES) {
            if (e.code == code) {
                if (!out.put(e.text)) return false;
                known = true;
                break;
            }
        }
        if (known) continue;
        // $u<hex>$: lowercase, no leading zeros, a scalar value.
        if (code.len < 2 || code.len > 7 || code.ptr[0] != 'u') return false;
        // `u0` passes, `u07` does not.
        if (code.ptr[1] == '0' && code.len > 2) return false;
        u64 v = 0;
        // The length check leaves at most 6 hex digits, so v cannot overflow. `u7e` gives 7 * 16 +
        // 14 = 126, the character `~`.
        for (usize k = 1; k < code.len; ++k) {
            char h = code.ptr[k];
            if (!is_lower_hex(h)) return false;
            v = v * 16 + static_cast<u64>(is_digit(h) ? h - '0' : h - 'a' + 10);
        }
        if (!is_scalar(v)) return false;
        if (!out.put_char(static_cast<char32_t>(v))) return false;
    }
    return true;
}

// Walks the components of `body`, calling `each(component, is_last)`.
template <class F>
bool legacy_walk(Str body, F&& each) {
    // For `3foo3bar` the callback gets (`foo`, false), then (`bar`, true). An empty body succeeds
    // without a call.
    usize pos = 0;
    while (pos < body.len) {
        usize n = 0;
        usize start = pos;
        while (pos < body.len && is_digit(body.ptr[pos])) {
            n = n * 10 + static_cast<usize>(body.ptr[pos] - '0');
            ++pos;
            // Checked after each digit, which also keeps n small enough that the next
            // multiplication cannot overflow.
            if (n > body.len) return false;
        }
        // A length of its own, without leading zeros; an empty component is
        // not a path segment anyone wrote.
        if (pos == start || body.ptr[start] == '0') return false;
        if (n > body.len - pos) return false;
        Str c = sub(body, pos, pos + n);
        pos += n;
        // pos is already past the component, so equality with the length marks the last one. False
        // from the callback ends the walk and becomes its result.
        if (!each(c, pos == body.len)) return false;
    }
    return true;
}

Option<Demangle> legacy(Str name) {
    // The prefix is accepted with one underscore, with two, or with none.
    Str s = name;
    if (s.len >= 4 && s.ptr[0] == '_' && s.ptr[1] == '_' && s.ptr[2] == 'Z' && s.ptr[3] == 'N')
        s = sub(s, 4, s.len);
    else if (s.len >= 3 && s.ptr[0] == '_' && s.ptr[1] == 'Z' && s.ptr[2] == 'N')
        s = sub(s, 3, s.len);
    else if (s.len >= 2 && s.ptr[0] == 'Z' && s.ptr[1] == 'N')
        s = sub(s, 2, s.len);
    else
        return None;

    // Find the "E" by skipping whole components.
    usize pos = 0;
    // The end mark cannot be searched for directly, as a component may contain an E itself: in
    // `4EastE` the length skips `East`, and the E after it is the end.
    while (pos < s.len && is_digit(s.ptr[pos])) {
        usize n = 0;
        while (pos < s.len && is_digit(s.ptr[pos])) {
            n = n * 10 + static_cast<usize>(s.ptr[pos] - '0');
            ++pos;
            if (n > s.len) return None;
        }
        if (n > s.len - pos) return None;
        pos += n;
    }
    // Refuses a name without components and one that ends before its E.
    if (pos == 0 || pos == s.len || s.ptr[pos] != 'E') return None;
    Str body = sub(s, 0, pos);
    Str suffix = sub(s, pos + 1, s.len);
    // Whatever follows the E must be a suffix that starts with a dot, such as `.llvm.1`.
    if (!suffix.is_empty() && suffix.ptr[0] != '.') return None;

    usize count = 0;
    bool hash = false;
    Sink check;
    bool ok = legacy_walk(body, [&](Str c, bool last) {
        ++count;
        // A lone hash-shaped component is the name itself, not a hash.
        hash = last && count > 1 && is_legacy_hash(c);
        // Decodes into the sink without a formatter, so escapes are validated here and
        // legacy_display meets a body already known to be well-formed.
        return legacy_component(c, check);
    });
    if (!ok) return None;
    // The body excludes both the prefix and the E, so legacy_display can walk it as it is.
    return Some(Demangle{Scheme::Legacy, body, hash, suffix});
}

zf::Result legacy_display(const Demangle& d, zf::Formatter& f) {
    Sink out{&f};
    bool first = true;
    bool ok = legacy_walk(d.body, [&](Str c, bool last) {
        // Tested before the separator is written, so leaving out the hash leaves no trailing `::`.
        if (last && d.has_hash && f.alternate()) return true;
        if (!first && !out.put("::")) return false;
        first = false;
        return legacy_component(c, out);
    });
    return ok ? zf::OK : zf::ERR;
}

// ---------------------------------------------------------------------------
// v0: _R <path> [<instantiating package path>] [.suffix]

constexpr u32 PUNYCODE_MAX = 512;

// The bytes are kept as they stand in the name; with `punycode` set they are still encoded, and
// print_ident decodes them.
struct Ident {
    u64 disambiguator = 0;
    bool punycode = false;
    Str bytes;
};

// Why a v0 parse stopped. V0 records the first cause; a failure of the output is read from the
// Sink instead.
enum class Failure : u8 { None, Invalid, TooLong, TooDeep, Fmt };

// A recursive-descent parser that prints as it goes. `printing` is cleared
// for the parts the forms leave out (impl paths, the instantiating package);
// there backrefs are only checked for their position, not followed, so that
// hidden parts cannot cost work without output.
class V0 {
public:
    V0(Str s, Sink& out, bool alternate) : s_(s), out_(out), alternate_(alternate) {}

    // The whole name: path, optional instantiating package, nothing after.
    bool name() {
        // The outermost path is in value position, so its generic arguments print as `::<...>`.
        if (!path(true)) return false;
        // Anything but a dot here must be the instantiating package, which is parsed to find its
        // end but not printed.
        if (pos_ < s_.len && peek() != '.') {
            bool saved = printing_;
            printing_ = false;
            bool ok = path(false);
            printing_ = saved;
            if (!ok) return false;
        }
        return pos_ == s_.len || peek() == '.' || invalid();
    }
    usize consumed() const { return pos_; }

    Failure failure() const {
        // A refused write returns false without setting failure_, so the sink's flags are
        // consulted after the parser's own cause.
        if (failure_ != Failure::None) return failure_;
        if (out_.fmt_failed) return Failure::Fmt;
        if (out_.too_long) return Failure::TooLong;
        return Failure::None;
    }

private:
    Str s_;
    // Counted from just after `_R`, which is also where back reference targets count from.
    usize pos_ = 0;
    Sink& out_;
    bool alternate_;
    bool printing_ = true;
    u32 depth_ = 0;
    // Lifetimes bound by the enclosing binders.
    u64 bound_ = 0;
    Failure failure_ = Failure::None;

    // Work in nodes and identifier bytes. Printed nodes are bounded by the
    // output limit; this also bounds hidden parts reparsed through backrefs,
    // and is far above what any name within the output limit needs.
    static constexpr u64 MAX_STEPS = 16 * MAX_OUTPUT;
    u64 steps_ = 0;
    bool step(u64 n) {
        steps_ += n;
        if (steps_ <= MAX_STEPS) return true;
        // The first cause is kept: callers unwinding through further failures must not replace it.
        if (failure_ == Failure::None) failure_ = Failure::TooLong;
        return false;
    }

    // Returns false so that a parser can record the failure and leave in one statement.
    bool invalid() {
        if (failure_ == Failure::None) failure_ = Failure::Invalid;
        return false;
    }
    // Hidden parts report success without writing, so the same parsing code serves both modes.
    bool put(Str t) { return !printing_ || out_.put(t); }

    // Depth of paths, types, constants and backrefs together.
    struct Nest {
        V0& p;
        bool ok;
        // Every node costs one step as well as one level. A step failure has already recorded
        // TooLong, so TooDeep is set just when no cause is present.
        explicit Nest(V0& v) : p(v), ok(++v.depth_ <= MAX_DEPTH && v.step(1)) {
            if (!ok && p.failure_ == Failure::None) p.failure_ = Failure::TooDeep;
        }
        // The constructor raised the depth even when it failed, so this runs in either case.
        ~Nest() { --p.depth_; }
    };

    bool at_end() const { return pos_ >= s_.len; }
    char peek() const { return at_end() ? '\0' : s_.ptr[pos_]; }
    bool eat(char c) {
        // peek gives a null character at the end; the extra test keeps that from matching a real
        // one.
        if (peek() != c || at_end()) return false;
        ++pos_;
        return true;
    }
    // At the end this returns a null character and does not move. Loops that call it must refuse
    // that character, as base62 and const_ do, or they would not finish.
    char next() { return at_end() ? '\0' : s_.ptr[pos_++]; }

    // `_` is 0; otherwise the digits' value plus 1.
    bool base62(u64& v) {
        // Examples: `_` is 0, `0_` is 1, `a_` is 11, `Z_` is 62 and `10_` is 1 * 62 + 0 + 1 = 63.
        if (eat('_')) {
            v = 0;
            return true;
        }
        u64 x = 0;
        while (true) {
            char c = next();
            if (c == '_') break;
            u64 d;
            if (is_digit(c))
                d = static_cast<u64>(c - '0');
            else if (c >= 'a' && c <= 'z')
                d = static_cast<u64>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'Z')
                d = static_cast<u64>(c - 'A' + 36);
            else
                return invalid();
            // Tests before multiplying that x * 62 + d still fits in 64 bits.
            if (x > (~u64{0} - d) / 62) return invalid();
            x = x * 62 + d;
        }
        // Adding 1 below would wrap to 0.
        if (x == ~u64{0}) return invalid();
        v = x + 1;
        return true;
    }
    bool opt_base62(char tag, u64& v) {
        // An absent tag gives 0, so a present one is shifted up by 1: `s_` is 1 and `s0_` is 2.
        v = 0;
        if (!eat(tag)) return true;
        if (!base62(v)) return false;
        if (v == ~u64{0}) return invalid();
        ++v;
        return true;
    }
    bool disambiguator(u64& v) { return opt_base62('s', v); }

    bool decimal(u64& v) {
        char c = peek();
        if (!is_digit(c)) return invalid();
        ++pos_;
        v = static_cast<u64>(c - '0');
        // A leading zero is the whole number; digits after it belong to whatever follows.
        if (v == 0) return true;
        while (is_digit(peek())) {
            u64 d = static_cast<u64>(next() - '0');
            if (v > (~u64{0} - d) / 10) return invalid();
            v = v * 10 + d;
        }
        return true;
    }

    bool ident(Ident& id) {
        if (!disambiguator(id.disambiguator)) return false;
        id.punycode = eat('u');
        u64 n;
        if (!decimal(n)) return false;
        // The optional underscore separates the length from bytes that begin with a digit or an
        // underscore: `3_1ab` is the three bytes `1ab`.
        eat('_');
        // Compared with what is left rather than added to pos_, so a huge length cannot overflow.
        if (n > s_.len - pos_) return invalid();
        id.bytes = sub(s_, pos_, pos_ + n);
        pos_ += n;
        if (!step(n)) return false;
        // Hidden identifiers are not decoded: they cost nothing beyond
        // their bytes, however often a backref repeats them.
        if (!printing_) return true;
        if (id.punycode) {
            if (id.bytes.is_empty()) return invalid();
            char32_t buf[PUNYCODE_MAX];
            // The decoded text is thrown away; this call proves that print_ident can decode the
            // same bytes later.
            return punycode(id.bytes, buf) != ~usize{0} || invalid();
        }
        // The length counts bytes and could cut a character in half, so the slice is validated on
        // its own.
        return core::str::validations::run_utf8_validation(id.bytes.bytes(), id.bytes.len)
                   .is_ok() ||
               invalid();
    }

    // RFC 3492 with "_" as the delimiter; the code points go to `buf`.
    // Returns their number, or ~0 when the text is not valid Punycode or
    // decodes to more than PUNYCODE_MAX characters (such a name is shown
    // raw rather than truncated).
    static usize punycode(Str in, char32_t (&buf)[PUNYCODE_MAX]) {
        constexpr u64 BASE = 36, TMIN = 1, TMAX = 26, SKEW = 38, DAMP = 700;
        constexpr usize FAIL = ~usize{0};
        usize len = 0;
        usize delim = in.len;
        // The last underscore is the delimiter, as the plain characters before it may contain
        // underscores too. Without one, all the text is encoded insertions.
        for (usize i = in.len; i > 0; --i) {
            if (in.ptr[i - 1] == '_') {
                delim = i - 1;
                break;
            }
        }
        usize pos = 0;
        if (delim != in.len) {
            // Checked before the copy, which would otherwise run past the buffer.
            if (delim > PUNYCODE_MAX) return FAIL;
            for (; pos < delim; ++pos) {
                char c = in.ptr[pos];
                if (static_cast<u8>(c) >= 0x80) return FAIL;
                buf[len++] = static_cast<char32_t>(c);
            }
            pos = delim + 1;
        }
        u64 n = 0x80, i = 0, bias = 72;
        while (pos < in.len) {
            u64 old_i = i, w = 1;
            // Reads one variable-length number, least significant digit first. The threshold t
            // depends on the position and the bias, and a digit below t is the last one.
            for (u64 k = BASE;; k += BASE) {
                if (pos >= in.len) return FAIL;
                char c = in.ptr[pos++];
                u64 digit;
                if (c >= 'a' && c <= 'z')
                    digit = static_cast<u64>(c - 'a');
                else if (c >= 'A' && c <= 'Z')
                    digit = static_cast<u64>(c - 'A');
                else if (is_digit(c))
                    digit = static_cast<u64>(c - '0') + 26;
                else
                    return FAIL;
                // Keeps i within 32 bits, so the 64-bit arithmetic here cannot wrap.
                if (digit > (0xFFFFFFFFull - i) / w) return FAIL;
                i += digit * w;
                u64 t = k <= bias ? TMIN : k >= bias + TMAX ? TMAX : k - bias;
                if (digit < t) break;
                if (w > 0xFFFFFFFFull / (BASE - t)) return FAIL;
                w *= BASE - t;
            }
            // The number of characters once this one is inserted, which is also the number of
            // places it could go.
            u64 count = len + 1;
            // Adapt the bias.
            u64 delta = old_i == 0 ? i / DAMP : (i - old_i) / 2;
            delta += delta / count;
            u64 k = 0;
            while (delta > ((BASE - TMIN) * TMAX) / 2) {
                delta /= BASE - TMIN;
                k += BASE;
            }
            bias = k + (BASE - TMIN + 1) * delta / (delta + SKEW);
            // The quotient moves the code point on and the remainder is the place to insert. For
            // `bcher_kva`, i is 10 + 21 * 35 = 745 and count is 6: n becomes 128 + 124 = 252,
            // which is `ü`, and the place is 1, giving `bücher`.
            n += i / count;
            i %= count;
            if (!is_scalar(n) || n < 0x80 || len == PUNYCODE_MAX) return FAIL;
            // Moves the tail up by one; the length test above guarantees a free slot.
            for (usize j = len; j > i; --j) buf[j] = buf[j - 1];
            buf[i] = static_cast<char32_t>(n);
            ++len;
            // The next insertion counts from the place after this one.
            ++i;
        }
        return len;
    }

    bool print_ident(const Ident& id) {
        if (!printing_) return true;
        if (!id.punycode) return out_.put(id.bytes);
        char32_t buf[PUNYCODE_MAX];
        // The result is not tested: `id` must come from an ident call made while printing, which
        // has already refused text that does not decode.
        usize n = punycode(id.bytes, buf);
        for (usize k = 0; k < n; ++k)
            if (!out_.put_char(buf[k])) return false;
        return true;
    }

    bool print_u64(u64 v, u32 base) {
        char buf[40];
        return put(digits(v, base, buf));
    }

    // Runs `parse` at the backref's target and comes back. In hidden parts
    // only the position is checked.
    template <class F>
    bool backref(F&& parse) {
        // Callers must have just consumed the B, or this position is wrong.
        usize at = pos_ - 1;  // the "B"
        u64 target;
        if (!base62(target)) return false;
        // A reference must point before itself.
        if (target >= at) return invalid();
        // The text at the target may contain this same reference again; the depth limit is what
        // ends such a cycle.
        Nest nest(*this);
        if (!nest.ok) return false;
        if (!printing_) return true;
        usize saved = pos_;
        pos_ = static_cast<usize>(target);
        bool ok = parse();
        // Parsing resumes after the reference, not after the text it pointed to.
        pos_ = saved;
        return ok;
    }

    bool path(bool in_value) {
        Nest nest(*this);
        if (!nest.ok) return false;
        switch (next()) {
            case 'C': {
                Ident id;
                if (!ident(id) || !print_ident(id)) return false;
                // The alternate form leaves out the crate's disambiguator, which is otherwise
                // printed in hex, as in `name[1f]`.
                if (!alternate_) {
                    if (!put("[") || !print_u64(id.disambiguator, 16) || !put("]")) return false;
                }
                return true;
            }
            case 'N': {
                char ns = next();
                // A lowercase namespace prints as a plain `::name`. An uppercase one is a special
                // item with a number: namespace C with an empty identifier prints `::{closure#0}`,
                // or `::{closure#1}` when the disambiguator is `s_`.
                bool upper = ns >= 'A' && ns <= 'Z';
                if (!upper && !(ns >= 'a' && ns <= 'z')) return invalid();
                if (!path(in_value)) return false;
                Ident id;
                if (!ident(id)) return false;
                if (!upper) return put("::") && print_ident(id);
                Str kind = ns == 'C' ? Str("closure") : ns == 'S' ? Str("shim") : Str(&ns, 1);
                if (!put("::{") || !put(kind)) return false;
                if (!id.bytes.is_empty() && (!put(":") || !print_ident(id))) return false;
                return put("#") && print_u64(id.disambiguator, 10) && put("}");
            }
            case 'M': {
                u64 d;
                // The impl's own path has to be parsed to get past it, but the self type is what
                // identifies the impl in the output.
                if (!disambiguator(d) || !hidden_path()) return false;
                return put("<") && type() && put(">");
            }
            case 'X': {
                u64 d;
                if (!disambiguator(d) || !hidden_path()) return false;
                return put("<") && type() && put(" as ") && path(false) && put(">");
            }
            case 'Y':
                return put("<") && type() && put(" as ") && path(false) && put(">");
            case 'I': {
                if (!path(in_value)) return false;
                // In expressions generic arguments need `::` before the bracket; in types they do
                // not.
                if (in_value && !put("::")) return false;
                return put("<") && generic_args() && put(">");
            }
            case 'B':
                return backref([&] { return path(in_value); });
            default:
                return invalid();
        }
    }

    bool hidden_path() {
        // Restores the former value instead of true, so a hidden path inside another hidden part
        // does not turn printing back on.
        bool saved = printing_;
        printing_ = false;
        bool ok = path(false);
        printing_ = saved;
        return ok;
    }

    // Arguments up to "E", joined with ", ", without the brackets; `count`
    // gets their number.
    bool generic_args(usize* count = nullptr) {
        usize n = 0;
        for (; !eat('E'); ++n) {
            // Input that ends before the E must fail here, or a missing end mark would be treated
            // as another argument.
            if (at_end()) return invalid();
            if (n > 0 && !put(", ")) return false;
            if (eat('L')) {
                u64 l;
                if (!base62(l) || !lifetime(l)) return false;
            } else if (eat('K')) {
                if (!const_()) return false;
            } else if (!type()) {
                return false;
            }
        }
        if (count != nullptr) *count = n;
        return true;
    }

    // Lifetime 0 is '_; i >= 1 names binder level bound - i: 'a to 'y for
    // levels 0 to 24, then '_ and the level number (so that 'z, which
    // would be ambiguous with a 26th, is never printed).
    bool lifetime(u64 l) {
        if (l == 0) return put("'_");
        // The index counts from the innermost binder: with two lifetimes bound, 1 names `'b` and 2
        // names `'a`. An index beyond the bound ones is refused, which also keeps the subtraction
        // from wrapping.
        if (l > bound_) return invalid();
        return lifetime_name(bound_ - l);
    }
    bool lifetime_name(u64 level) {
        if (level < 25) {
            char c[2] = {'\'', static_cast<char>('a' + level)};
            return put(Str(c, 2));
        }
        return put("'_") && print_u64(level, 10);
    }

    // [G n] prints "for<...> " and binds n + 1 lifetimes until `body` ends.
    template <class F>
    bool binder(F&& body) {
        // The count is 0 without a G; `G_` binds 1 lifetime and `G0_` binds 2.
        u64 n;
        if (!opt_base62('G', n)) return false;
        if (n > MAX_OUTPUT) return invalid();  // more names than could print
        u64 saved = bound_;
        if (n > 0) {
            if (!put("for<")) return false;
            for (u64 k = 0; k < n; ++k) {
                if (k > 0 && !put(", ")) return false;
                // bound_ is raised after this loop, so the new names continue from the enclosing
                // level: with 1 already bound, the first new one is `'b`.
                if (!lifetime_name(bound_ + k)) return false;
            }
            if (!put("> ")) return false;
            bound_ += n;
        }
        bool ok = body();
        // Lifetimes of this binder must not be visible to what follows it.
        bound_ = saved;
        return ok;
    }

    // An empty result means that the letter is no basic type; type relies on no entry here being
    // empty.
    static Str basic(char c) {
        switch (c) {
            case 'a':
                return "i8";
            case 'b':
                return "bool";
            case 'c':
                return "char";
            case 'd':
                return "f64";
            case 'e':
                return "str";
            case 'f':
                return "f32";
            case 'h':
                return "u8";
            case 'i':
                return "isize";
            case 'j':
                return "usize";
            case 'l':
                return "i32";
            case 'm':
                return "u32";
            case 'n':
                return "i128";
            case 'o':
                return "u128";
            case 's':
                return "i16";
            case 't':
                return "u16";
            case 'u':
                return "()";
            case 'v':
                return "...";
            case 'x':
                return "i64";
            case 'y':
                return "u64";
            case 'z':
                return "!";
            case 'p':
                return "_";
            default:
                return Str();
        }
    }

    bool type() {
        Nest nest(*this);
        if (!nest.ok) return false;
        char c = peek();
        Str b = basic(c);
        if (!b.is_empty()) {
            ++pos_;
            return put(b);
        }
        switch (c) {
            case 'A':
                ++pos_;
                return put("[") && type() && put("; ") && const_() && put("]");
            case 'S':
                ++pos_;
                return put("[") && type() && put("]");
            case 'T': {
                ++pos_;
                if (!put("(")) return false;
                usize n = 0;
                for (; !eat('E'); ++n) {
                    if (at_end()) return invalid();
                    if (n > 0 && !put(", ")) return false;
                    if (!type()) return false;
                }
                // A tuple of one element needs its trailing comma, as in `(T,)`, to differ from a
                // type in parentheses.
                return (n != 1 || put(",")) && put(")");
            }
            case 'R':
            case 'Q': {
                ++pos_;
                if (!put("&")) return false;
                if (eat('L')) {
                    u64 l;
                    if (!base62(l)) return false;
                    // An erased lifetime prints nothing, so `RL_` followed by a type prints the
                    // same as `R`.
                    if (l != 0 && (!lifetime(l) || !put(" "))) return false;
                }
                return (c == 'R' || put("mut ")) && type();
            }
            case 'P':
                ++pos_;
                return put("*const ") && type();
            case 'O':
                ++pos_;
                return put("*mut ") && type();
            case 'F':
                ++pos_;
                return binder([&] { return fn_sig(); });
            case 'D':
                ++pos_;
                return dyn_bounds();
            case 'B':
                ++pos_;
                return backref([&] { return type(); });
            default:
                // The letter has not been consumed, because path reads it itself.
                return path(false);
        }
    }

    bool fn_sig() {
        if (eat('U') && !put("unsafe ")) return false;
        if (eat('K')) {
            if (!put("extern \"")) return false;
            if (eat('C')) {
                if (!put("C")) return false;
            } else {
                Ident id;
                if (!ident(id) || id.punycode) return invalid();
                for (usize k = 0; k < id.bytes.len; ++k) {
                    // Identifiers cannot hold a hyphen, so ABI names carry an underscore in its
                    // place: `C_unwind` prints `C-unwind`.
                    char ch = id.bytes.ptr[k] == '_' ? '-' : id.bytes.ptr[k];
                    if (!put(Str(&ch, 1))) return false;
                }
            }
            if (!put("\" ")) return false;
        }
        if (!put("fn(")) return false;
        for (usize n = 0; !eat('E'); ++n) {
            if (at_end()) return invalid();
            if (n > 0 && !put(", ")) return false;
            if (!type()) return false;
        }
        if (!put(")")) return false;
        // A unit return type is left out, as in source code.
        if (eat('u')) return true;
        return put(" -> ") && type();
    }

    bool dyn_bounds() {
        if (!put("dyn ")) return false;
        bool ok = binder([&] {
            for (usize n = 0; !eat('E'); ++n) {
                if (at_end()) return invalid();
                if (n > 0 && !put(" + ")) return false;
                if (!dyn_trait()) return false;
            }
            return true;
        });
        if (!ok) return false;
        // The closing lifetime is mandatory and is read after the binder has ended, so it refers
        // to the enclosing binders.
        if (!eat('L')) return invalid();
        u64 l;
        if (!base62(l)) return false;
        return l == 0 || (put(" + ") && lifetime(l));
    }

    // A trait path with its associated-type bindings inside the same angle
    // brackets as its own generic arguments: `Trait<A, Item = T>`.
    bool dyn_trait() {
        // `open` tells whether `<` has been printed, and `args` how many entries stand in the
        // list. Without generic arguments the first binding prints `<Item = T`; after one argument
        // it prints `, Item = T`.
        bool open = false;
        usize args = 0;
        if (!path_open_generics(open, args)) return false;
        while (eat('p')) {
            if (!open && !put("<")) return false;
            if (args++ > 0 && !put(", ")) return false;
            open = true;
            Ident id;
            if (!ident(id) || !print_ident(id) || !put(" = ") || !type()) return false;
        }
        return !open || put(">");
    }

    // Like path(false), but a generic path leaves its "<" list open.
    bool path_open_generics(bool& open, usize& args) {
        if (peek() == 'I') {
            Nest nest(*this);
            if (!nest.ok) return false;
            ++pos_;
            if (!path(false) || !put("<")) return false;
            // Tells dyn_trait that it has to write the closing bracket.
            open = true;
            return generic_args(&args);
        }
        if (peek() == 'B') {
            ++pos_;
            // Does not go through path, which would close the list at the target before the
            // bindings could be added.
            return backref([&] { return path_open_generics(open, args); });
        }
        return path(false);
    }

    bool const_() {
        Nest nest(*this);
        if (!nest.ok) return false;
        char t = next();
        if (t == 'p') return put("_");
        if (t == 'B') return backref([&] { return const_(); });
        bool is_signed = false;
        // The largest positive value of the type; the shared check after the digits allows one
        // more for negatives.
        u128 max = 0;
        switch (t) {
            case 'a':
                max = 0x7F;
                break;
            case 's':
                max = 0x7FFF;
                break;
            case 'l':
                max = 0x7FFFFFFF;
                break;
            case 'x':
            case 'i':
                max = 0x7FFFFFFFFFFFFFFF;
                break;
            case 'n':
                max = ~u128{0} >> 1;
                break;
            case 'h':
                max = 0xFF;
                break;
            case 't':
                max = 0xFFFF;
                break;
            case 'm':
                max = 0xFFFFFFFF;
                break;
            case 'y':
            case 'j':
                max = ~u64{0};
                break;
            case 'o':
                max = ~u128{0};
                break;
            case 'b':
            case 'c':
                max = 0x10FFFF;
                break;
            default:
                return invalid();
        }
        // A minus mark is accepted for these types alone; the unsigned ones, bool and char refuse
        // it.
        is_signed = t == 'a' || t == 's' || t == 'l' || t == 'x' || t == 'i' || t == 'n';
        bool negative = eat('n');
        if (negative && !is_signed) return invalid();
        u128 v = 0;
        while (true) {
            char c = next();
            if (c == '_') break;
            if (!is_lower_hex(c)) return invalid();
            // Any of the top four bits set means another hex digit would be shifted out of the 128
            // bits.
            if (v >> 124 != 0) return invalid();
            v = v * 16 + static_cast<u128>(is_digit(c) ? c - '0' : c - 'a' + 10);
        }
        // A negative value may reach one past the positive maximum.
        if (v > max + (negative ? 1 : 0)) return invalid();
        if (t == 'b') {
            // bool shares the range of char in the switch, so it is narrowed to 0 and 1 here.
            if (v > 1) return invalid();
            return put(v == 1 ? Str("true") : Str("false"));
        }
        if (t == 'c') {
            if (!is_scalar(static_cast<u64>(v))) return invalid();
            return char_debug(static_cast<char32_t>(v));
        }
        // For i8, `n80_` gives v = 128, which is within 127 + 1, and prints -128. A negative zero
        // prints as 0.
        if (negative && v != 0 && !put("-")) return false;
        char buf[40];
        return put(digits(v, 10, buf));
    }

    bool char_debug(char32_t c) {
        // Collects the quoted character first, so that it goes through put and obeys the output
        // limit and the hidden mode. Bytes beyond the array are dropped.
        struct Buf {
            char bytes[32];
            usize n = 0;
            void write_str(Str s) {
                for (usize i = 0; i < s.len && n < sizeof bytes; ++i) bytes[n++] = s.ptr[i];
            }
        } buf;
        auto f = zf::Formatter::new_(buf);
        (void)zf::fmt_debug(c, f);
        return put(Str(buf.bytes, buf.n));
    }
};

Option<Demangle> v0(Str name) {
    if (name.len < 2 || name.ptr[0] != '_' || name.ptr[1] != 'R') return None;
    Str rest = sub(name, 2, name.len);
    // A version number means a scheme revision this reader does not know.
    if (rest.is_empty() || is_digit(rest.ptr[0])) return None;
    Sink check;
    // Checks the non-alternate form, the longer of the two, so a name that passes also fits the
    // limit in the alternate form.
    V0 p(rest, check, false);
    if (!p.name() || p.failure() != Failure::None) return None;
    usize end = p.consumed();
    // The body starts after `_R`, so back references keep their positions when fmt_display parses
    // it again.
    return Some(Demangle{Scheme::V0, sub(rest, 0, end), false, sub(rest, end, rest.len)});
}

}  // namespace

Option<Demangle> try_demangle(Str name) {
    // The prefixes of the two schemes exclude each other, so the order does not affect the result.
    if (auto d = v0(name)) return d;
    return legacy(name);
}

Option<Demangle> try_demangle_bytes(Slice<const u8> name) {
    // Symbol names are arbitrary bytes, while a Str has to be valid UTF-8.
    if (core::str::validations::run_utf8_validation(name.ptr, name.len).is_err()) return None;
    return try_demangle(Str(name.ptr, name.len));
}

// Parses the stored body anew on each call. The suffix is not written in either scheme, and any
// failure, of the formatter or of the limits, comes back as a plain error, possibly after part of
// the name has been written.
zf::Result fmt_display(const Demangle& d, zf::Formatter& f) {
    if (d.scheme == Scheme::Legacy) return legacy_display(d, f);
    Sink out{&f};
    V0 p(d.body, out, f.alternate());
    return p.name() ? zf::OK : zf::ERR;
}

zf::Result fmt_debug(const Demangle& d, zf::Formatter& f) { return fmt_display(d, f); }

}  // namespace zelk::backtrace::demangle
