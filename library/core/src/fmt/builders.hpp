// Structured Debug output: Name { a: 1 }, Name(1), [1], {1}, {k: v}, compact
// or, with the alternate flag, one entry per line indented by `PadAdapter`.
#pragma once

#include <utility>

#include "core/src/fmt/mod.hpp"
#include "core/src/option.hpp"

namespace zelk::core::fmt::builders {

// Inserts four spaces at the start of every line written through it.
struct PadAdapter {
    DynWrite inner;
    bool* on_newline;

    ZELK_EXPORT Result write_str(Str s);
    ZELK_EXPORT Result write_char(char32_t c);
    Result write_fmt(Arguments a) { return write(dyn_write(*this), a); }
};

struct DebugStruct {
    Formatter* fmt;
    Result result;
    bool has_fields;

    ZELK_EXPORT DebugStruct& field(Str name, DebugRef value);
    template <class T>
    DebugStruct& field(Str name, const T& value) {
        return field(name, DebugRef::of(value));
    }
    ZELK_EXPORT Result finish();
    ZELK_EXPORT Result finish_non_exhaustive();
};

struct DebugTuple {
    Formatter* fmt;
    Result result;
    usize fields;
    bool empty_name;

    ZELK_EXPORT DebugTuple& field(DebugRef value);
    template <class T>
    DebugTuple& field(const T& value) {
        return field(DebugRef::of(value));
    }
    ZELK_EXPORT Result finish();
    ZELK_EXPORT Result finish_non_exhaustive();
};

// What lists and sets share.
struct DebugInner {
    Formatter* fmt;
    Result result;
    bool has_fields;

    ZELK_EXPORT void entry(DebugRef value);
    ZELK_EXPORT Result finish_non_exhaustive(Str close);
};

struct DebugList {
    DebugInner inner;

    DebugList& entry(DebugRef value) {
        inner.entry(value);
        return *this;
    }
    template <class T>
    DebugList& entry(const T& value) {
        return entry(DebugRef::of(value));
    }
    template <class Range>
    DebugList& entries(const Range& r) {
        for (const auto& v : r) entry(v);
        return *this;
    }
    ZELK_EXPORT Result finish();
    Result finish_non_exhaustive() { return inner.finish_non_exhaustive("]"); }
};

struct DebugSet {
    DebugInner inner;

    DebugSet& entry(DebugRef value) {
        inner.entry(value);
        return *this;
    }
    template <class T>
    DebugSet& entry(const T& value) {
        return entry(DebugRef::of(value));
    }
    template <class Range>
    DebugSet& entries(const Range& r) {
        for (const auto& v : r) entry(v);
        return *this;
    }
    ZELK_EXPORT Result finish();
    Result finish_non_exhaustive() { return inner.finish_non_exhaustive("}"); }
};

struct DebugMap {
    Formatter* fmt;
    Result result;
    bool has_fields;
    bool has_key;
    bool state;  // the pad filter's line state between a key and its value

    ZELK_EXPORT DebugMap& key(DebugRef k);
    ZELK_EXPORT DebugMap& value(DebugRef v);
    DebugMap& entry(DebugRef k, DebugRef v) { return key(k).value(v); }
    template <class K>
    DebugMap& key(const K& k) {
        return key(DebugRef::of(k));
    }
    template <class V>
    DebugMap& value(const V& v) {
        return value(DebugRef::of(v));
    }
    template <class K, class V>
    DebugMap& entry(const K& k, const V& v) {
        return key(DebugRef::of(k)).value(DebugRef::of(v));
    }
    // Pairs with `first` and `second` (or `key`/`value` through `entry`).
    template <class Range>
    DebugMap& entries(const Range& r) {
        for (const auto& kv : r) entry(kv.first, kv.second);
        return *this;
    }
    ZELK_EXPORT Result finish();
    ZELK_EXPORT Result finish_non_exhaustive();
};

}  // namespace zelk::core::fmt::builders

namespace zelk::core::fmt {
// "None", or a tuple "Some" holding the value.
template <class T>
Result fmt_debug(const option::Option<T>& o, Formatter& f) {
    if (o.is_none()) return f.write_str("None");
    return f.debug_tuple_field1_finish("Some", DebugRef::of(*o));
}
}  // namespace zelk::core::fmt

// Declared here, as result.hpp includes this header through fmt/mod.hpp.
namespace zelk::core::result {
template <class T, class E>
class Result;
}  // namespace zelk::core::result

namespace zelk::core::fmt {
// A tuple "Ok" or "Err" holding the value or the error.
template <class T, class E>
Result fmt_debug(const result::Result<T, E>& r, Formatter& f) {
    if (r.is_ok()) return f.debug_tuple_field1_finish("Ok", DebugRef::of(r.value()));
    return f.debug_tuple_field1_finish("Err", DebugRef::of(r.error()));
}
// The elements as a list: "[1, 2, 3]".
template <class T>
requires rt::Implements<rt::Trait::Debug, ::std::remove_const_t<T>> Result
fmt_debug(const Slice<T>& s, Formatter& f) {
    auto list = f.debug_list();
    for (const auto& v : s) list.entry(v);
    return list.finish();
}
// C++ pairs and tuples print as the language's tuples: "(1, \"a\")", "(1,)".
template <class A, class B>
Result fmt_debug(const ::std::pair<A, B>& p, Formatter& f) {
    return f.debug_tuple("").field(p.first).field(p.second).finish();
}
namespace detail {
// `get` is found through the tuple's namespace: a program that has a tuple
// has included <tuple>, which the library itself does not.
template <class... T, usize... I>
Result debug_tuple_of(const ::std::tuple<T...>& t, Formatter& f, ::std::index_sequence<I...>) {
    auto b = f.debug_tuple("");
    (b.field(get<I>(t)), ...);
    return b.finish();
}
}  // namespace detail
template <class... T>
Result fmt_debug(const ::std::tuple<T...>& t, Formatter& f) {
    return detail::debug_tuple_of(t, f, ::std::index_sequence_for<T...>{});
}
}  // namespace zelk::core::fmt
