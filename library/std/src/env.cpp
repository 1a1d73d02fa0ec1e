/*
 * Turns the raw argument and environment data of the platform layer into iterators, text and
 * printable forms. The OS-string iterators start from a list fetched once. The text iterators wrap
 * them and convert each item only as it is taken, panicking at the caller's location when it is
 * not UTF-8, whereas var returns that case as an error. Debug output goes through small borrowing
 * wrappers over the items still left. Path lists are split and joined bytewise on ':'.
 */
#include "std/src/env.hpp"

#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"
#include "std/src/sys/args/unix.hpp"
#include "std/src/sys/paths/unix.hpp"

namespace zelk::std::env {

namespace {

// Does not return, so its caller may read the converted value straight after the error check.
[[noreturn]] ZELK_COLD void not_unicode(const OsString& s, SourceLocation loc) {
    core::result::unwrap_failed("called `Result::unwrap()` on an `Err` value",
                                core::fmt::DebugRef::of(s), core::panic::Location(loc));
}

// Consumes the string. A failed conversion hands the original back as the error, which is how the
// panic message can still show it.
String into_string_or_panic(OsString s, SourceLocation loc) {
    auto r = ::std::move(s).into_string();
    if (r.is_err()) not_unicode(r.error(), loc);
    return ::std::move(r.value());
}

// The items not yet taken, as a list of their Debug forms.
struct OsStrings {
    Slice<const OsString> items;
};
core::fmt::Result fmt_debug(const OsStrings& l, core::fmt::Formatter& f) {
    auto list = f.debug_list();
    for (const OsString& s : l.items) list.entry(s);
    return list.finish();
}

// Borrows one variable so that it prints as a tuple; the pointer has to stay valid only while the
// entry is being formatted.
struct Pair {
    const sys::env::unix::Var* var;
};
core::fmt::Result fmt_debug(const Pair& p, core::fmt::Formatter& f) {
    // The empty type name leaves just the parentheses, giving ("K", "V").
    return f.debug_tuple_field2_finish("", core::fmt::DebugRef::of(p.var->name),
                                       core::fmt::DebugRef::of(p.var->value));
}
struct Pairs {
    Slice<const sys::env::unix::Var> items;
};
core::fmt::Result fmt_debug(const Pairs& l, core::fmt::Formatter& f) {
    auto list = f.debug_list();
    for (const sys::env::unix::Var& v : l.items) list.entry(Pair{&v});
    return list.finish();
}

}  // namespace

ArgsOs args_os() { return ArgsOs(sys::args::unix::imp::args()); }

Option<String> Args::next(SourceLocation loc) {
    // The argument leaves the inner iterator before it is converted, so one that panics has
    // already been consumed.
    auto s = inner_.next();
    if (s.is_none()) return None;
    return Some(into_string_or_panic(::std::move(*s), loc));
}

Option<String> Args::next_back(SourceLocation loc) {
    auto s = inner_.next_back();
    if (s.is_none()) return None;
    return Some(into_string_or_panic(::std::move(*s), loc));
}

core::fmt::Result fmt_debug(const ArgsOs& a, core::fmt::Formatter& f) {
    // The slice starts at the first argument not yet taken, so strings already moved out are not
    // printed.
    OsStrings inner{a.as_slice()};
    return f.debug_struct_field1_finish("ArgsOs", "inner", core::fmt::DebugRef::of(inner));
}

core::fmt::Result fmt_debug(const Args& a, core::fmt::Formatter& f) {
    OsStrings inner{a.inner().as_slice()};
    return f.debug_struct_field1_finish("Args", "inner", core::fmt::DebugRef::of(inner));
}

core::fmt::Result fmt_display(const VarError& e, core::fmt::Formatter& f) {
    if (!e.is_not_unicode()) return f.pad("environment variable not found");
    return f.write_fmt(
        core::fmt::format_args<"environment variable was not valid unicode: {:?}">(e.value()));
}

core::fmt::Result fmt_debug(const VarError& e, core::fmt::Formatter& f) {
    if (!e.is_not_unicode()) return f.write_str("NotPresent");
    return f.debug_tuple_field1_finish("NotUnicode", core::fmt::DebugRef::of(e.value()));
}

Result<String, VarError> var(OsStr key) {
    auto v = var_os(key);
    if (v.is_none()) return Err(VarError::not_present());
    auto s = ::std::move(*v).into_string();
    // The rejected value moves into the error, so the caller can recover its bytes without reading
    // the environment again.
    if (s.is_err()) return Err(VarError::not_unicode(::std::move(s.error())));
    return Ok(::std::move(s.value()));
}

void set_var(OsStr key, OsStr value, SourceLocation loc) {
    auto r = sys::env::unix::setenv(key, value);
    if (r.is_err())
        core::panicking::panic_fmt(
            core::fmt::format_args<"failed to set environment variable `{:?}` to `{:?}`: {}">(
                key, value, r.error()),
            core::panic::Location(loc));
}

void remove_var(OsStr key, SourceLocation loc) {
    auto r = sys::env::unix::unsetenv(key);
    if (r.is_err())
        core::panicking::panic_fmt(
            core::fmt::format_args<"failed to remove environment variable `{:?}`: {}">(key,
                                                                                       r.error()),
            core::panic::Location(loc));
}

VarsOs vars_os() { return VarsOs(sys::env::unix::vars()); }

Option<Vars::Item> Vars::next(SourceLocation loc) {
    auto item = inner_.next();
    if (item.is_none()) return None;
    // The name is converted first, so when both halves are invalid the panic reports the name.
    String name = into_string_or_panic(::std::move(item->name), loc);
    String value = into_string_or_panic(::std::move(item->value), loc);
    return Some(Item{::std::move(name), ::std::move(value)});
}

core::fmt::Result fmt_debug(const VarsOs& v, core::fmt::Formatter& f) {
    Pairs inner{v.as_slice()};
    return f.debug_struct_field1_finish("VarsOs", "inner", core::fmt::DebugRef::of(inner));
}

core::fmt::Result fmt_debug(const Vars& v, core::fmt::Formatter& f) {
    Pairs inner{v.inner().as_slice()};
    return f.debug_struct_field1_finish("Vars", "inner", core::fmt::DebugRef::of(inner));
}

// Scans to the next ':' and copies the bytes before it. "a::b" gives "a", "" and "b"; "a:" gives
// "a" and then "", because the empty rest after a separator is still a piece. An empty list
// therefore yields one empty path before None.
Option<PathBuf> SplitPaths::next() {
    if (finished_) return None;
    usize i = 0;
    while (i < rest_.len && rest_.ptr[i] != ':') ++i;
    PathBuf piece = PathBuf::from(Path(OsStr(Slice<const u8>{rest_.ptr, i})));
    if (i == rest_.len) {
        // An empty rest cannot mark the end, since it still owes a last piece; this flag does.
        finished_ = true;
    } else {
        // Skips the piece and its separator. The branch guarantees i < len, so the subtraction
        // cannot wrap.
        rest_.ptr += i + 1;
        rest_.len -= i + 1;
    }
    return Some(::std::move(piece));
}

core::fmt::Result fmt_debug(const SplitPaths&, core::fmt::Formatter& f) {
    return f.write_str("SplitPaths { .. }");
}

core::fmt::Result fmt_display(const JoinPathsError&, core::fmt::Formatter& f) {
    char32_t sep = ':';
    return f.write_fmt(core::fmt::format_args<"path segment contains separator `{}`">(sep));
}

core::fmt::Result fmt_debug(const JoinPathsError&, core::fmt::Formatter& f) {
    return f.write_str("JoinPathsError");
}

// Checks every segment before allocating, so an error leaves no partial result. No segments and a
// single empty segment both give an empty string, which SplitPaths reads back as one empty piece.
Result<OsString, JoinPathsError> join_paths(Slice<const OsStr> segments) {
    usize total = 0;
    for (OsStr s : segments) {
        for (u8 b : s.as_bytes())
            if (b == ':') return Err(JoinPathsError{});
        // Counts one separator per segment, one more than is written: "a", "" and "b" reserve 2 +
        // 1 + 2 = 5 bytes for the 4 of "a::b".
        total += s.len() + 1;
    }
    OsString out = OsString::with_capacity(total);
    for (usize i = 0; i < segments.len; ++i) {
        if (i != 0) out.write_str(":");
        out.push(segments.ptr[i]);
    }
    return Ok(::std::move(out));
}

Option<PathBuf> home_dir() { return sys::paths::unix::home_dir(); }
PathBuf temp_dir() { return sys::paths::unix::temp_dir(); }
io::Result<PathBuf> current_dir() { return sys::paths::unix::getcwd(); }
io::Result<void> set_current_dir(const Path& path) { return sys::paths::unix::chdir(path); }
io::Result<PathBuf> current_exe() { return sys::paths::unix::current_exe(); }

}  // namespace zelk::std::env
