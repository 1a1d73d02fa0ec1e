/*
 * Edits UTF-8 text in place at byte offsets. Operations that take an offset check that it falls
 * between characters before they change anything, and panic with the caller's location if it does
 * not. Inserting, removing and draining share one helper that slides the tail and sets the new
 * length, while the decoding helpers trust the bytes to be well-formed. A Drain only reads from
 * its string while it is iterated; the range is cut out when the drain is destroyed.
 */
#include "alloc/src/string.hpp"

#include "core/src/fmt/builders.hpp"

namespace zelk::alloc::string {

namespace {

struct Decoded {
    char32_t c;
    usize len;
};

// The character starting at `p`, from well-formed UTF-8.
Decoded decode_at(const u8* p) {
    // The lead byte alone decides the length, with no checks, so p must be at the start of a
    // character. E2 82 AC gives 2 << 12 | 2 << 6 | 0x2C, which is U+20AC.
    u8 b = p[0];
    if (b < 0x80) return {b, 1};
    if (b < 0xE0) return {static_cast<char32_t>((b & 0x1F) << 6 | (p[1] & 0x3F)), 2};
    if (b < 0xF0)
        return {static_cast<char32_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)), 3};
    return {static_cast<char32_t>((b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 |
                                  (p[3] & 0x3F)),
            4};
}

// The start of the character that ends at `end` (> 0).
usize char_start_before(const u8* p, usize end) {
    // The loop needs no lower bound because well-formed text starts with a lead byte, which stops
    // it at offset 0 at the latest.
    usize i = end - 1;
    while ((p[i] & 0xC0) == 0x80) --i;
    return i;
}

// Moves the bytes [from, len) of `v` to `to` and sets the length to match.
void move_tail(Vec<u8>& v, usize from, usize to) {
    // The ranges may overlap, hence memmove. Moving up needs the capacity reserved beforehand and
    // leaves a gap for the caller to fill: with 10 bytes, moving from 4 to 6 shifts 6 bytes and
    // sets the length to 12.
    usize len = v.len();
    u8* p = v.as_mut_ptr();
    if (from != len) __builtin_memmove(p + to, p + from, len - from);
    v.set_len(len - from + to);
}

}  // namespace

void invalid_char(char32_t, const core::panic::Location& loc) {
    core::panicking::panic("character is not a Unicode scalar value", loc);
}

void not_char_boundary(Str assertion, const core::panic::Location& loc) {
    core::panicking::panic(assertion, loc);
}

Option<char32_t> String::pop() {
    usize len = vec_.len();
    if (len == 0) return None;
    usize start = char_start_before(vec_.as_ptr(), len);
    char32_t c = decode_at(vec_.as_ptr() + start).c;
    vec_.set_len(start);
    return Some(c);
}

void String::truncate(usize new_len, SourceLocation loc) {
    // A length beyond the end is ignored rather than treated as an error.
    if (new_len > len()) return;
    if (!is_char_boundary(new_len)) [[unlikely]]
        not_char_boundary("assertion failed: self.is_char_boundary(new_len)",
                          core::panic::Location(loc));
    vec_.set_len(new_len);
}

void String::insert(usize idx, char32_t c, SourceLocation loc) {
    // Also rejects an index beyond the length; the length itself is accepted and appends.
    if (!is_char_boundary(idx)) [[unlikely]]
        not_char_boundary("assertion failed: self.is_char_boundary(idx)",
                          core::panic::Location(loc));
    if (!is_scalar_value(c)) [[unlikely]]
        invalid_char(c, core::panic::Location(loc));
    u8 bytes[4];
    encode_utf8_raw(c, bytes);
    usize n = len_utf8(c);
    // Reserving comes first because the tail is about to move past the old end. The gap holds
    // stale bytes until the copy below fills it.
    vec_.reserve(n);
    move_tail(vec_, idx, idx + n);
    __builtin_memcpy(vec_.as_mut_ptr() + idx, bytes, n);
}

void String::insert_str(usize idx, Str s, SourceLocation loc) {
    if (!is_char_boundary(idx)) [[unlikely]]
        not_char_boundary("assertion failed: self.is_char_boundary(idx)",
                          core::panic::Location(loc));
    if (s.len == 0) return;
    // The text may be part of this string, which moves when the buffer grows.
    auto at = reinterpret_cast<usize>(s.ptr);
    auto lo = reinterpret_cast<usize>(vec_.as_ptr());
    // The offset means something only when this is true; otherwise the subtraction may wrap and
    // its result is not used.
    bool own = at >= lo && at < lo + vec_.len();
    usize off = at - lo;
    vec_.reserve(s.len);
    // Worked out again after reserving, since the old pointer may refer to a freed buffer.
    const u8* src = own ? vec_.as_ptr() + off : s.bytes();
    u8* p = vec_.as_mut_ptr();
    // Inserting the "cd" of "abcd" at 1 moves the tail up by 2, so the source is then at 4 instead
    // of 2.
    if (own && off >= idx) src += s.len;  // that part of the text moves up with the tail
    // Inserting the "bc" of "abcd" at 2 leaves 'b' at 1 but moves 'c' to 4, so the source is no
    // longer in one piece.
    if (own && off < idx && off + s.len > idx) {
        // The text straddles the insertion point: copy it aside first.
        Vec<u8> copy = Vec<u8>::from_slice(src, s.len);
        move_tail(vec_, idx, idx + s.len);
        __builtin_memcpy(vec_.as_mut_ptr() + idx, copy.as_ptr(), s.len);
        return;
    }
    move_tail(vec_, idx, idx + s.len);
    __builtin_memcpy(p + idx, src, s.len);
}

char32_t String::remove(usize idx, SourceLocation loc) {
    if (idx >= len()) [[unlikely]] {
        // The end is a valid boundary but has no character to remove, so it gets a message of its
        // own.
        if (idx == len())
            core::panicking::panic("cannot remove a char from the end of a string",
                                   core::panic::Location(loc));
        not_char_boundary("assertion failed: self.is_char_boundary(idx)",
                          core::panic::Location(loc));
    }
    if (!is_char_boundary(idx)) [[unlikely]]
        not_char_boundary("assertion failed: self.is_char_boundary(idx)",
                          core::panic::Location(loc));
    Decoded d = decode_at(vec_.as_ptr() + idx);
    // The character is decoded before the tail slides down over its bytes.
    move_tail(vec_, idx + d.len, idx);
    return d.c;
}

String String::split_off(usize at, SourceLocation loc) {
    if (!is_char_boundary(at)) [[unlikely]]
        not_char_boundary("assertion failed: self.is_char_boundary(at)",
                          core::panic::Location(loc));
    // With the cut on a boundary, both halves remain well-formed.
    return String(vec_.split_off(at, loc));
}

Drain String::drain(usize start, usize end, SourceLocation loc) {
    if (start > end || end > len()) [[unlikely]]
        vec::range_fail(start, end, len(), core::panic::Location(loc));
    if (!is_char_boundary(start)) [[unlikely]]
        not_char_boundary("assertion failed: self.is_char_boundary(start)",
                          core::panic::Location(loc));
    if (!is_char_boundary(end)) [[unlikely]]
        not_char_boundary("assertion failed: self.is_char_boundary(end)",
                          core::panic::Location(loc));
    // Nothing is removed yet. The drain keeps a pointer to this string, which must stay in place
    // and unchanged until the drain ends.
    return Drain(this, start, end);
}

Drain::~Drain() {
    // A drain that was moved from has a null pointer, so the range is removed only once.
    if (string_ == nullptr) return;
    // Uses the original range, however much was taken: draining 1 to 3 of "hello" moves the tail
    // from 3 to 1 and leaves "hlo".
    move_tail(string_->vec_, end_, start_);
}

Option<char32_t> Drain::next() {
    // Both ends draw on the same remaining range, so no character is handed out twice.
    if (front_ == back_) return None;
    Decoded d = decode_at(string_->vec_.as_ptr() + front_);
    front_ += d.len;
    return Some(d.c);
}

Option<char32_t> Drain::next_back() {
    if (front_ == back_) return None;
    // Cannot step back past the front, which is itself on a character boundary.
    usize start = char_start_before(string_->vec_.as_ptr(), back_);
    char32_t c = decode_at(string_->vec_.as_ptr() + start).c;
    back_ = start;
    return Some(c);
}

Str Drain::as_str() const { return Str(string_->vec_.as_ptr() + front_, back_ - front_); }

core::fmt::Result fmt_debug(const Drain& d, core::fmt::Formatter& f) {
    return f.debug_tuple_field1_finish("Drain", core::fmt::DebugRef::of(d.as_str()));
}

core::fmt::Result fmt_debug(const IntoChars& c, core::fmt::Formatter& f) {
    return f.debug_tuple_field1_finish("IntoChars", core::fmt::DebugRef::of(c.as_str()));
}

}  // namespace zelk::alloc::string
