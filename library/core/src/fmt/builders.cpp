#include "core/src/fmt/builders.hpp"

#include "core/src/panicking.hpp"

namespace zelk::core::fmt::builders {

namespace {

inline bool pretty(const Formatter* f) { return f->alternate(); }

// A formatter with the same options writing through a pad filter.
struct Padded {
    // Declared before `fmt`, whose initializer takes a writer over `pad`; members are initialized
    // in declaration order.
    PadAdapter pad;
    Formatter fmt;
    // `state` belongs to the caller and must outlive this object; a map relies on that to carry
    // the line state from one `Padded` to the next.
    Padded(Formatter* outer, bool* state)
        : pad{outer->out, state}, fmt{dyn_write(pad), outer->options} {}
    // A copied `fmt` would still write through the pad of the object it was copied from.
    Padded(const Padded&) = delete;
};

// Text written through a fresh pad filter: indented "..\n".
Result pad_text(Formatter* f, Str s) {
    // Starting as if on a new line indents the first piece, and the closing bracket the caller
    // writes next bypasses this filter and stays unindented.
    bool state = true;
    PadAdapter pad{f->out, &state};
    return pad.write_str(s);
}

}  // namespace

// Splits the text after each newline and indents a piece only when it starts a line. With the flag
// set, "a\nb" is written as four spaces, "a\n", four spaces, "b", and the flag ends false. The
// indent waits for the next text, so a trailing newline leaves no spaces behind it.
Result PadAdapter::write_str(Str s) {
    const char* p = s.ptr;
    usize left = s.len;
    while (left > 0) {
        usize n = 0;
        while (n < left && p[n] != '\n') ++n;
        // This also makes `n` at least 1, so `p[n - 1]` below is valid and the loop advances even
        // on an empty line.
        if (n < left) ++n;  // the piece ends just after its newline
        if (*on_newline && inner.vtable->write_str(inner.data, Str("    ")).is_err()) return ERR;
        *on_newline = p[n - 1] == '\n';
        if (inner.vtable->write_str(inner.data, Str(p, n)).is_err()) return ERR;
        p += n;
        left -= n;
    }
    return OK;
}

Result PadAdapter::write_char(char32_t c) {
    if (*on_newline && inner.vtable->write_str(inner.data, Str("    ")).is_err()) return ERR;
    *on_newline = c == '\n';
    return inner.vtable->write_char(inner.data, c);
}

DebugStruct& DebugStruct::field(Str name, DebugRef value) {
    if (result.is_err()) return *this;
    if (pretty(fmt)) {
        // The brace is held back until the first field, so a struct without fields prints as its
        // bare name.
        if (!has_fields && fmt->write_str(" {\n").is_err()) {
            result = ERR;
            return *this;
        }
        // A fresh flag per field is enough, since the text before it, " {\n" or the previous
        // ",\n", has just ended a line.
        bool state = true;
        Padded w(fmt, &state);
        // The value is given the padded formatter with the same options, so a nested builder wraps
        // this filter in its own and its fields are indented by eight spaces.
        if (w.fmt.write_str(name).is_err() || w.fmt.write_str(": ").is_err() ||
            value.fmt(value.value, w.fmt).is_err() || w.fmt.write_str(",\n").is_err())
            result = ERR;
    } else {
        if (fmt->write_str(has_fields ? Str(", ") : Str(" { ")).is_err() ||
            fmt->write_str(name).is_err() || fmt->write_str(": ").is_err() ||
            value.fmt(value.value, *fmt).is_err())
            result = ERR;
    }
    has_fields = true;
    return *this;
}

Result DebugStruct::finish() {
    // In the pretty form the last field already ended its line, so the brace needs no space before
    // it.
    if (result.is_ok() && has_fields) result = fmt->write_str(pretty(fmt) ? Str("}") : Str(" }"));
    return result;
}

Result DebugStruct::finish_non_exhaustive() {
    if (result.is_err()) return result;
    // Gives "Name { .. }" in both forms, since no field has opened the brace yet.
    if (!has_fields) return result = fmt->write_str(" { .. }");
    if (!pretty(fmt)) return result = fmt->write_str(", .. }");
    if (pad_text(fmt, "..\n").is_err()) return result = ERR;
    return result = fmt->write_str("}");
}

DebugTuple& DebugTuple::field(DebugRef value) {
    if (result.is_err()) return *this;
    if (pretty(fmt)) {
        if (fields == 0 && fmt->write_str("(\n").is_err()) {
            result = ERR;
            return *this;
        }
        bool state = true;
        Padded w(fmt, &state);
        if (value.fmt(value.value, w.fmt).is_err() || w.fmt.write_str(",\n").is_err()) result = ERR;
    } else {
        if (fmt->write_str(fields == 0 ? Str("(") : Str(", ")).is_err() ||
            value.fmt(value.value, *fmt).is_err())
            result = ERR;
    }
    ++fields;
    return *this;
}

Result DebugTuple::finish() {
    // Without fields no parenthesis was opened, so none is closed and only the name remains.
    if (result.is_err() || fields == 0) return result;
    // A single value without a name needs the comma to read as a tuple, "(1,)" and not "(1)". The
    // pretty form has already written a comma after the value.
    if (fields == 1 && empty_name && !pretty(fmt) && fmt->write_str(",").is_err())
        return result = ERR;
    return result = fmt->write_str(")");
}

Result DebugTuple::finish_non_exhaustive() {
    if (result.is_err()) return result;
    if (fields == 0) return result = fmt->write_str("(..)");
    if (!pretty(fmt)) return result = fmt->write_str(", ..)");
    if (pad_text(fmt, "..\n").is_err()) return result = ERR;
    return result = fmt->write_str(")");
}

void DebugInner::entry(DebugRef value) {
    if (result.is_err()) return;
    if (pretty(fmt)) {
        // The bracket was written when the builder was created, so only the line break is added
        // here; an empty list stays "[]" even in the pretty form.
        if (!has_fields && fmt->write_str("\n").is_err()) {
            result = ERR;
            return;
        }
        bool state = true;
        Padded w(fmt, &state);
        if (value.fmt(value.value, w.fmt).is_err() || w.fmt.write_str(",\n").is_err()) result = ERR;
    } else {
        if ((has_fields && fmt->write_str(", ").is_err()) || value.fmt(value.value, *fmt).is_err())
            result = ERR;
    }
    has_fields = true;
}

// `close` is the bracket of the list or set: "[1, .. ]" never arises, as the compact form writes
// ", .." and then "]" directly, giving "[1, ..]".
Result DebugInner::finish_non_exhaustive(Str close) {
    if (result.is_err()) return result;
    if (!has_fields) {
        if (fmt->write_str("..").is_err()) return result = ERR;
        return result = fmt->write_str(close);
    }
    if (!pretty(fmt)) {
        if (fmt->write_str(", ..").is_err()) return result = ERR;
        return result = fmt->write_str(close);
    }
    if (pad_text(fmt, "..\n").is_err()) return result = ERR;
    return result = fmt->write_str(close);
}

Result DebugList::finish() {
    if (inner.result.is_ok()) inner.result = inner.fmt->write_str("]");
    return inner.result;
}

Result DebugSet::finish() {
    if (inner.result.is_ok()) inner.result = inner.fmt->write_str("}");
    return inner.result;
}

// Writes the first half of an entry and sets `has_key`, which only `value` clears; keys and values
// must therefore alternate, or the builder panics.
DebugMap& DebugMap::key(DebugRef k) {
    if (result.is_err()) return *this;
    if (has_key)
        panicking::panic("attempted to begin a new map entry without completing the previous one");
    if (pretty(fmt)) {
        if (!has_fields && fmt->write_str("\n").is_err()) {
            result = ERR;
            return *this;
        }
        // The flag is a member because key and value use separate filters. It is reset here for
        // the new line, and after ": " it is false, so the value continues on the key's line
        // without an indent.
        state = true;
        Padded w(fmt, &state);
        if (k.fmt(k.value, w.fmt).is_err() || w.fmt.write_str(": ").is_err()) {
            result = ERR;
            return *this;
        }
    } else {
        if ((has_fields && fmt->write_str(", ").is_err()) || k.fmt(k.value, *fmt).is_err() ||
            fmt->write_str(": ").is_err()) {
            result = ERR;
            return *this;
        }
    }
    has_key = true;
    return *this;
}

DebugMap& DebugMap::value(DebugRef v) {
    // Tested before `has_key`: a key that failed to write leaves `has_key` false, and the chained
    // `value` call must pass the error on and not panic.
    if (result.is_err()) return *this;
    if (!has_key) panicking::panic("attempted to format a map value before its key");
    if (pretty(fmt)) {
        // Takes over `state` as the key left it; setting it to true here would put four spaces
        // after the ": ".
        Padded w(fmt, &state);
        if (v.fmt(v.value, w.fmt).is_err() || w.fmt.write_str(",\n").is_err()) {
            result = ERR;
            return *this;
        }
    } else {
        if (v.fmt(v.value, *fmt).is_err()) {
            result = ERR;
            return *this;
        }
    }
    has_key = false;
    has_fields = true;
    return *this;
}

Result DebugMap::finish() {
    if (result.is_err()) return result;
    // A key still waiting for its value is a misuse and panics, but after a write error the return
    // above comes first.
    if (has_key) panicking::panic("attempted to finish a map with a partial entry");
    return result = fmt->write_str("}");
}

Result DebugMap::finish_non_exhaustive() {
    if (result.is_err()) return result;
    if (has_key) panicking::panic("attempted to finish a map with a partial entry");
    if (!has_fields) return result = fmt->write_str("..}");
    if (!pretty(fmt)) return result = fmt->write_str(", ..}");
    if (pad_text(fmt, "..\n").is_err()) return result = ERR;
    return result = fmt->write_str("}");
}

}  // namespace zelk::core::fmt::builders

namespace zelk::core::fmt {

using namespace builders;

// The outcome of writing the name becomes the builder's first `result`, so a failure here silences
// all later calls.
DebugStruct Formatter::debug_struct(Str name) { return DebugStruct{this, write_str(name), false}; }
DebugTuple Formatter::debug_tuple(Str name) {
    return DebugTuple{this, write_str(name), 0, name.is_empty()};
}
DebugList Formatter::debug_list() { return DebugList{{this, write_str("["), false}}; }
DebugSet Formatter::debug_set() { return DebugSet{{this, write_str("{"), false}}; }
DebugMap Formatter::debug_map() { return DebugMap{this, write_str("{"), false, false, true}; }

// The fixed-size helpers need no checks between calls, because each `field` does nothing once
// `result` holds an error.
Result Formatter::debug_struct_field1_finish(Str name, Str n1, DebugRef v1) {
    return debug_struct(name).field(n1, v1).finish();
}
Result Formatter::debug_struct_field2_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2) {
    return debug_struct(name).field(n1, v1).field(n2, v2).finish();
}
Result Formatter::debug_struct_field3_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2,
                                             Str n3, DebugRef v3) {
    return debug_struct(name).field(n1, v1).field(n2, v2).field(n3, v3).finish();
}
Result Formatter::debug_struct_field4_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2,
                                             Str n3, DebugRef v3, Str n4, DebugRef v4) {
    return debug_struct(name).field(n1, v1).field(n2, v2).field(n3, v3).field(n4, v4).finish();
}
Result Formatter::debug_struct_field5_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2,
                                             Str n3, DebugRef v3, Str n4, DebugRef v4, Str n5,
                                             DebugRef v5) {
    return debug_struct(name)
        .field(n1, v1)
        .field(n2, v2)
        .field(n3, v3)
        .field(n4, v4)
        .field(n5, v5)
        .finish();
}

namespace {
constexpr panic::Location FIELDS_FINISH_LOCATION{Str("library/core/src/fmt/mod"), 2572, 9};

}  // namespace

Result Formatter::debug_struct_fields_finish(Str name, Slice<const Str> names,
                                             Slice<const DebugRef> values) {
    // Checked before anything is written; the loop below indexes both slices by the length of
    // `names`.
    if (names.len != values.len)
        panicking::assert_failed(panicking::AssertKind::Eq, names.len, values.len, nullptr,
                                 FIELDS_FINISH_LOCATION);
    DebugStruct b = debug_struct(name);
    for (usize i = 0; i < names.len; ++i) b.field(names.ptr[i], values.ptr[i]);
    return b.finish();
}

Result Formatter::debug_tuple_field1_finish(Str name, DebugRef v1) {
    return debug_tuple(name).field(v1).finish();
}
Result Formatter::debug_tuple_field2_finish(Str name, DebugRef v1, DebugRef v2) {
    return debug_tuple(name).field(v1).field(v2).finish();
}
Result Formatter::debug_tuple_field3_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3) {
    return debug_tuple(name).field(v1).field(v2).field(v3).finish();
}
Result Formatter::debug_tuple_field4_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3,
                                            DebugRef v4) {
    return debug_tuple(name).field(v1).field(v2).field(v3).field(v4).finish();
}
Result Formatter::debug_tuple_field5_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3,
                                            DebugRef v4, DebugRef v5) {
    return debug_tuple(name).field(v1).field(v2).field(v3).field(v4).field(v5).finish();
}
// An empty `values` prints the name alone, as `finish` closes only what a field has opened.
Result Formatter::debug_tuple_fields_finish(Str name, Slice<const DebugRef> values) {
    DebugTuple b = debug_tuple(name);
    for (const DebugRef& v : values) b.field(v);
    return b.finish();
}

}  // namespace zelk::core::fmt
