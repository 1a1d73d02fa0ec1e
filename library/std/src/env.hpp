// The process environment: arguments, environment variables, path lists and
// the process-wide directories.
#pragma once

#include <utility>

#include "alloc/src/string.hpp"
#include "alloc/src/vec/mod.hpp"
#include "core/src/fmt/rt.hpp"
#include "core/src/option.hpp"
#include "core/src/panic/location.hpp"
#include "core/src/result.hpp"
#include "std/src/ffi/os_str.hpp"
#include "std/src/io/error.hpp"
#include "std/src/path.hpp"
#include "std/src/sys/env/unix.hpp"

namespace zelk::std::env {

using ffi::os_str::OsStr;
using ffi::os_str::OsString;
using path::Path;
using path::PathBuf;

// Arguments: a copy taken when the iterator is made, handed out from either end.
class ArgsOs {
public:
    explicit ArgsOs(Vec<OsString> v) : inner_(::std::move(v)), back_(inner_.len()) {}
    Option<OsString> next() {
        if (front_ == back_) return None;
        return Some(::std::move(inner_.as_mut_ptr()[front_++]));
    }
    Option<OsString> next_back() {
        if (front_ == back_) return None;
        return Some(::std::move(inner_.as_mut_ptr()[--back_]));
    }
    usize len() const { return back_ - front_; }
    bool is_empty() const { return front_ == back_; }
    // The arguments not yet taken.
    Slice<const OsString> as_slice() const { return {inner_.as_ptr() + front_, len()}; }

private:
    Vec<OsString> inner_;
    usize front_ = 0;
    usize back_;
};

// The same arguments as text. An argument that is not UTF-8 panics with the
// unwrap failure message and its escaped bytes, at the caller's site.
class Args {
public:
    explicit Args(ArgsOs inner) : inner_(::std::move(inner)) {}
    ZELK_EXPORT Option<String> next(SourceLocation loc = SourceLocation::current());
    ZELK_EXPORT Option<String> next_back(SourceLocation loc = SourceLocation::current());
    usize len() const { return inner_.len(); }
    bool is_empty() const { return inner_.is_empty(); }
    const ArgsOs& inner() const { return inner_; }

private:
    ArgsOs inner_;
};

ZELK_EXPORT ArgsOs args_os();
inline Args args() { return Args(args_os()); }

// ArgsOs { inner: ["prog", "-v"] } / Args { inner: [...] }: what is left.
ZELK_EXPORT core::fmt::Result fmt_debug(const ArgsOs& a, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const Args& a, core::fmt::Formatter& f);

// A variable that is unset, or whose value is not UTF-8 (kept here).
class VarError {
public:
    static VarError not_present() { return VarError(OsString(), false); }
    static VarError not_unicode(OsString value) { return VarError(::std::move(value), true); }
    bool is_not_unicode() const { return not_unicode_; }
    // The value that was not UTF-8; empty for an unset variable.
    const OsString& value() const { return value_; }
    OsString into_value() && { return ::std::move(value_); }
    friend bool operator==(const VarError& a, const VarError& b) {
        return a.not_unicode_ == b.not_unicode_ && a.value_ == b.value_;
    }

private:
    VarError(OsString v, bool u) : value_(::std::move(v)), not_unicode_(u) {}
    OsString value_;
    bool not_unicode_;
};
// "environment variable not found" or "environment variable was not valid
// unicode: {:?}" with the value's escaped bytes.
ZELK_EXPORT core::fmt::Result fmt_display(const VarError& e, core::fmt::Formatter& f);
// NotPresent or NotUnicode("...").
ZELK_EXPORT core::fmt::Result fmt_debug(const VarError& e, core::fmt::Formatter& f);

// A copy of the value; none when unset or when `key` holds a NUL byte.
inline Option<OsString> var_os(OsStr key) { return sys::env::unix::getenv(key); }
ZELK_EXPORT Result<String, VarError> var(OsStr key);

// Sets or removes a variable. A name or value holding a NUL byte, or a name
// that setenv refuses (empty or holding "="), panics at the caller's site
// with the variable and the reason.
ZELK_EXPORT void set_var(OsStr key, OsStr value, SourceLocation loc = SourceLocation::current());
ZELK_EXPORT void remove_var(OsStr key, SourceLocation loc = SourceLocation::current());

// A snapshot of every variable, in the order of the environment.
class VarsOs {
public:
    struct Item {
        OsString name;
        OsString value;
    };
    explicit VarsOs(Vec<sys::env::unix::Var> v) : inner_(::std::move(v)) {}
    Option<Item> next() {
        if (front_ == inner_.len()) return None;
        sys::env::unix::Var& v = inner_.as_mut_ptr()[front_++];
        return Some(Item{::std::move(v.name), ::std::move(v.value)});
    }
    usize len() const { return inner_.len() - front_; }
    Slice<const sys::env::unix::Var> as_slice() const { return {inner_.as_ptr() + front_, len()}; }

private:
    Vec<sys::env::unix::Var> inner_;
    usize front_ = 0;
};

// The same pairs as text; a name or value that is not UTF-8 panics with the
// unwrap failure message at the caller's site.
class Vars {
public:
    struct Item {
        String name;
        String value;
    };
    explicit Vars(VarsOs inner) : inner_(::std::move(inner)) {}
    ZELK_EXPORT Option<Item> next(SourceLocation loc = SourceLocation::current());
    usize len() const { return inner_.len(); }
    const VarsOs& inner() const { return inner_; }

private:
    VarsOs inner_;
};

ZELK_EXPORT VarsOs vars_os();
inline Vars vars() { return Vars(vars_os()); }

// VarsOs { inner: [("K", "V"), ...] } / Vars { inner: [...] }.
ZELK_EXPORT core::fmt::Result fmt_debug(const VarsOs& v, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const Vars& v, core::fmt::Formatter& f);

// The pieces of a ":"-separated list, empty ones included.
class SplitPaths {
public:
    explicit SplitPaths(OsStr list) : rest_(list.as_bytes()) {}
    ZELK_EXPORT Option<PathBuf> next();

private:
    Slice<const u8> rest_;
    bool finished_ = false;
};
inline SplitPaths split_paths(OsStr list) { return SplitPaths(list); }
// SplitPaths { .. }.
ZELK_EXPORT core::fmt::Result fmt_debug(const SplitPaths& s, core::fmt::Formatter& f);

// A segment that holds the separator ":".
struct JoinPathsError {
    friend bool operator==(JoinPathsError, JoinPathsError) { return true; }
};
// "path segment contains separator `:`".
ZELK_EXPORT core::fmt::Result fmt_display(const JoinPathsError& e, core::fmt::Formatter& f);
// JoinPathsError.
ZELK_EXPORT core::fmt::Result fmt_debug(const JoinPathsError& e, core::fmt::Formatter& f);

// The segments joined with ":"; empty segments stay (as empty entries).
ZELK_EXPORT Result<OsString, JoinPathsError> join_paths(Slice<const OsStr> segments);
// Any range of things that convert to `OsStr` (paths through `as_os_str`).
template <class Range>
Result<OsString, JoinPathsError> join_paths(const Range& segments) {
    Vec<OsStr> v;
    for (const auto& s : segments) {
        if constexpr (requires { s.as_os_str(); })
            v.push(s.as_os_str());
        else
            v.push(OsStr(s));
    }
    return join_paths(Slice<const OsStr>{v.as_ptr(), v.len()});
}

// HOME when set and not empty, else the user database's home directory.
ZELK_EXPORT Option<PathBuf> home_dir();
// TMPDIR when set (even empty), else "/tmp".
ZELK_EXPORT PathBuf temp_dir();
ZELK_EXPORT io::Result<PathBuf> current_dir();
ZELK_EXPORT io::Result<void> set_current_dir(const Path& path);
ZELK_EXPORT io::Result<PathBuf> current_exe();

}  // namespace zelk::std::env
