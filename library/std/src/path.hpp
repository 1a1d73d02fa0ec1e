// Paths: OS strings with '/' as the only separator. `Path` borrows the bytes,
// `PathBuf` owns them. Components come from a two-ended parser that allocates
// nothing; every query returns a view into the parsed bytes.
#pragma once

#include <compare>
#include <utility>

#include "core/src/fmt/rt.hpp"
#include "core/src/option.hpp"
#include "core/src/panic/location.hpp"
#include "core/src/result.hpp"
#include "std/src/ffi/os_str.hpp"
#include "std/src/io/error.hpp"

namespace zelk::std::path {

using ffi::os_str::OsStr;
using ffi::os_str::OsString;

inline constexpr u8 SEPARATOR = '/';
inline constexpr bool is_separator(u8 b) { return b == SEPARATOR; }

class Path;
class PathBuf;
class Components;

namespace detail {
// 0x80 in each byte of `w` that equals '/', and nothing elsewhere (exact, so
// that the highest match can be read off as well as the lowest).
inline u64 separator_bytes(u64 w) {
    constexpr u64 LOW7 = 0x7F7F7F7F7F7F7F7Full;
    u64 x = w ^ 0x2F2F2F2F2F2F2F2Full;
    return ~(((x & LOW7) + LOW7) | x | LOW7);
}
inline u64 load_le(const u8* p) {
    u64 w;
    __builtin_memcpy(&w, p, 8);
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) w = __builtin_bswap64(w);
    return w;
}
// The index of the first '/' in [p, p + n), or n; eight bytes at a time, as
// names are a few bytes to a few dozen.
inline usize first_separator(const u8* p, usize n) {
    usize i = 0;
    for (; i + 8 <= n; i += 8)
        if (u64 m = separator_bytes(load_le(p + i))) return i + (__builtin_ctzll(m) >> 3);
    while (i < n && p[i] != SEPARATOR) ++i;
    return i;
}
// The index just after the last '/' in [p, p + n), or 0.
inline usize after_last_separator(const u8* p, usize n) {
    usize i = n;
    for (; i >= 8; i -= 8)
        if (u64 m = separator_bytes(load_le(p + i - 8))) return i - (__builtin_clzll(m) >> 3);
    while (i > 0 && p[i - 1] != SEPARATOR) --i;
    return i;
}
}  // namespace detail

// Component-wise: a//b equals a/b, a/./b equals a/b, a/b sorts before a/b/c.
ZELK_EXPORT ::std::strong_ordering compare_components(Components left, Components right);

// One piece of a path. Ordered by kind first, then by the bytes of `Normal`.
class Component {
public:
    // `Prefix` exists for other platforms' sake and is never produced here.
    enum class Kind : u8 { Prefix, RootDir, CurDir, ParentDir, Normal };

    static constexpr Component root_dir() { return Component(Kind::RootDir, {}); }
    static constexpr Component cur_dir() { return Component(Kind::CurDir, {}); }
    static constexpr Component parent_dir() { return Component(Kind::ParentDir, {}); }
    static constexpr Component normal(OsStr name) { return Component(Kind::Normal, name); }

    constexpr Kind kind() const { return kind_; }
    // "/", ".", ".." or the name itself.
    OsStr as_os_str() const {
        switch (kind_) {
            case Kind::RootDir:
                return OsStr("/");
            case Kind::CurDir:
                return OsStr(".");
            case Kind::ParentDir:
                return OsStr("..");
            default:
                return name_;
        }
    }
    Path as_path() const;

    friend bool operator==(const Component& a, const Component& b) {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::Normal || a.name_ == b.name_);
    }
    friend ::std::strong_ordering operator<=>(const Component& a, const Component& b) {
        if (a.kind_ != b.kind_) return a.kind_ <=> b.kind_;
        if (a.kind_ != Kind::Normal) return ::std::strong_ordering::equal;
        return a.name_ <=> b.name_;
    }

private:
    constexpr Component(Kind k, OsStr n) : kind_(k), name_(n) {}
    Kind kind_;
    OsStr name_;
};

// RootDir, CurDir, ParentDir, or Normal("name").
ZELK_EXPORT core::fmt::Result fmt_debug(const Component& c, core::fmt::Formatter& f);

// The parser: the bytes not yet parsed, whether the path starts with '/',
// and how far each end has got.
class Components {
public:
    enum class State : u8 { Prefix = 0, StartDir = 1, Body = 2, Done = 3 };

    explicit Components(Slice<const u8> path)
        : path_(path), has_root_(path.len != 0 && path.ptr[0] == SEPARATOR) {}

    // Inline, so that a loop over the components keeps them in registers.
    Option<Component> next();
    Option<Component> next_back();
    // What is left, without the separators and "." that would be skipped.
    ZELK_EXPORT Path as_path() const;

    // For `compare_components`: the remaining bytes and the front state.
    Slice<const u8> remaining() const { return path_; }
    State front() const { return front_; }

    // Range-for support: `for (Component c : path.components())`.
    struct Sentinel {};
    class Iterator {
    public:
        Component operator*() const { return *cur_; }
        Iterator& operator++() {
            cur_ = it_->next();
            return *this;
        }
        bool operator==(Sentinel) const { return cur_.is_none(); }

    private:
        friend class Components;
        explicit Iterator(Components* it) : it_(it), cur_(it->next()) {}
        Components* it_;
        Option<Component> cur_;
    };
    Iterator begin() { return Iterator(this); }
    Sentinel end() { return {}; }

private:
    friend ::std::strong_ordering compare_components(Components left, Components right);
    bool finished() const {
        return front_ == State::Done || back_ == State::Done || front_ > back_;
    }
    // "." or "./..." at the start, in a path without a root.
    bool include_cur_dir() const {
        if (has_root_) return false;
        return (path_.len == 1 && path_.ptr[0] == '.') ||
               (path_.len >= 2 && path_.ptr[0] == '.' && path_.ptr[1] == SEPARATOR);
    }
    // The root or leading "." that the back end must not parse as a name.
    usize len_before_body() const {
        if (front_ > State::StartDir) return 0;
        return has_root_ || include_cur_dir() ? 1 : 0;
    }
    // Empty pieces (repeated separators) and "." are no components.
    static bool is_skipped(const u8* p, usize n) { return n == 0 || (n == 1 && p[0] == '.'); }
    static Component classify(const u8* p, usize n) {
        if (n == 2 && p[0] == '.' && p[1] == '.') return Component::parent_dir();
        return Component::normal(OsStr(Slice<const u8>{p, n}));
    }
    // The length of the first piece, and of the last one after the part
    // before the body.
    usize front_piece() const { return detail::first_separator(path_.ptr, path_.len); }
    usize back_piece(usize start) const {
        return path_.len - start -
               detail::after_last_separator(path_.ptr + start, path_.len - start);
    }
    void trim_left();
    void trim_right();

    Slice<const u8> path_;
    bool has_root_;
    State front_ = State::StartDir;
    State back_ = State::Body;
};

inline Option<Component> Components::next() {
    while (!finished()) {
        if (front_ == State::Body) {
            if (path_.len == 0) {
                front_ = State::Done;
                break;
            }
            const u8* p = path_.ptr;
            usize n = front_piece();
            usize step = n < path_.len ? n + 1 : n;
            path_.ptr += step;
            path_.len -= step;
            if (!is_skipped(p, n)) return classify(p, n);
        } else if (front_ == State::StartDir) {
            front_ = State::Body;
            if (has_root_ || include_cur_dir()) {
                bool root = has_root_;
                ++path_.ptr;
                --path_.len;
                return root ? Component::root_dir() : Component::cur_dir();
            }
        } else {
            front_ = State::StartDir;  // no prefix on this platform
        }
    }
    return None;
}

inline Option<Component> Components::next_back() {
    while (!finished()) {
        if (back_ == State::Body) {
            usize start = len_before_body();
            if (path_.len <= start) {
                back_ = State::StartDir;
                continue;
            }
            usize n = back_piece(start);
            const u8* p = path_.ptr + path_.len - n;
            path_.len -= path_.len - n > start ? n + 1 : n;
            if (!is_skipped(p, n)) return classify(p, n);
        } else {
            // The start state: the root or a leading ".", then nothing.
            back_ = State::Done;
            if (has_root_ || include_cur_dir()) {
                bool root = has_root_;
                --path_.len;
                return root ? Component::root_dir() : Component::cur_dir();
            }
        }
    }
    return None;
}

// Components([Normal("a"), Normal("b")]).
ZELK_EXPORT core::fmt::Result fmt_debug(const Components& c, core::fmt::Formatter& f);

// The component names as OS strings: "/" for the root, "." and ".." as such.
class Iter {
public:
    explicit Iter(Components c) : inner_(c) {}
    Option<OsStr> next() {
        auto c = inner_.next();
        if (c.is_none()) return None;
        return Some(c->as_os_str());
    }
    Option<OsStr> next_back() {
        auto c = inner_.next_back();
        if (c.is_none()) return None;
        return Some(c->as_os_str());
    }
    Path as_path() const;

private:
    Components inner_;
};

// A path, then its parent, and so on up to the root or the empty path.
class Ancestors;

// `strip_prefix` with a base that is not a component-wise prefix.
struct StripPrefixError {
    friend bool operator==(StripPrefixError, StripPrefixError) { return true; }
};
// "prefix not found".
ZELK_EXPORT core::fmt::Result fmt_display(const StripPrefixError& e, core::fmt::Formatter& f);
// StripPrefixError(()).
ZELK_EXPORT core::fmt::Result fmt_debug(const StripPrefixError& e, core::fmt::Formatter& f);

// `normalize_lexically` climbing above where it started.
struct NormalizeError {
    friend bool operator==(NormalizeError, NormalizeError) { return true; }
};
// "parent reference `..` points outside of base directory".
ZELK_EXPORT core::fmt::Result fmt_display(const NormalizeError& e, core::fmt::Formatter& f);
// NormalizeError.
ZELK_EXPORT core::fmt::Result fmt_debug(const NormalizeError& e, core::fmt::Formatter& f);

class Display;

class Path {
public:
    constexpr Path() = default;
    constexpr explicit Path(OsStr s) : inner_(s) {}
    Path(Str s) : inner_(s) {}
    template <usize N>
    Path(const char (&lit)[N]) : inner_(Str(lit)) {}
    static Path new_(OsStr s) { return Path(s); }

    constexpr OsStr as_os_str() const { return inner_; }
    constexpr Slice<const u8> as_bytes() const { return inner_.as_bytes(); }
    Option<Str> to_str() const { return inner_.to_str(); }
    ::zelk::alloc::borrow::Cow<Str> to_string_lossy() const { return inner_.to_string_lossy(); }
    PathBuf to_path_buf() const;
    constexpr usize len() const { return inner_.len(); }
    constexpr bool is_empty() const { return inner_.is_empty(); }

    bool is_absolute() const { return has_root(); }
    bool is_relative() const { return !has_root(); }
    bool has_root() const { return !is_empty() && as_bytes().ptr[0] == SEPARATOR; }
    bool has_trailing_sep() const {
        return !is_empty() && as_bytes().ptr[as_bytes().len - 1] == SEPARATOR;
    }

    Components components() const { return Components(as_bytes()); }
    Iter iter() const { return Iter(components()); }
    Ancestors ancestors() const;

    // The path without its last component; none for the root or an empty path.
    ZELK_EXPORT Option<Path> parent() const;
    // The last component when it is a name (not "..", "/" or nothing).
    ZELK_EXPORT Option<OsStr> file_name() const;
    // The file name up to its last dot; a leading dot does not count.
    ZELK_EXPORT Option<OsStr> file_stem() const;
    // The file name after its last dot, possibly empty; none without a dot.
    ZELK_EXPORT Option<OsStr> extension() const;
    // The file name up to its first dot that is not the first byte.
    ZELK_EXPORT Option<OsStr> file_prefix() const;

    // Component-wise prefix and suffix tests: /ab does not start with /a.
    ZELK_EXPORT bool starts_with(const Path& base) const;
    ZELK_EXPORT bool ends_with(const Path& child) const;
    ZELK_EXPORT Result<Path, StripPrefixError> strip_prefix(const Path& base) const;
    // Drops "." and resolves ".." against the components before it, without
    // touching the file system.
    ZELK_EXPORT Result<PathBuf, NormalizeError> normalize_lexically() const;
    // This path with a trailing '/' removed, unless it is the root alone.
    ZELK_EXPORT Path trim_trailing_sep() const;

    PathBuf join(const Path& path) const;
    PathBuf with_file_name(OsStr name) const;
    PathBuf with_extension(OsStr ext, SourceLocation loc = SourceLocation::current()) const;
    PathBuf with_added_extension(OsStr ext, SourceLocation loc = SourceLocation::current()) const;

    // What the file system says; false on any error.
    ZELK_EXPORT bool is_dir() const;
    ZELK_EXPORT bool is_file() const;
    ZELK_EXPORT bool is_symlink() const;

    // A view for printing: lossy text.
    Display display() const;

    // Feeds the components to a hasher with `write(Slice<const u8>)` and
    // `write_u8(u8)`, so that paths that compare equal hash alike.
    template <class H>
    void hash(H& h) const {
        Components c = components();
        for (auto comp = c.next(); comp.is_some(); comp = c.next()) {
            h.write_u8(static_cast<u8>(comp->kind()));
            if (comp->kind() == Component::Kind::Normal) {
                OsStr name = comp->as_os_str();
                h.write(name.as_bytes());
                h.write_u8(SEPARATOR);
            }
        }
    }

    friend bool operator==(const Path& a, const Path& b) {
        return compare_components(a.components(), b.components()) == 0;
    }
    friend ::std::strong_ordering operator<=>(const Path& a, const Path& b) {
        return compare_components(a.components(), b.components());
    }

private:
    OsStr inner_;
};

class PathBuf {
public:
    using zelk_trivially_relocatable = PathBuf;

    PathBuf() = default;
    static PathBuf new_() { return PathBuf(); }
    static PathBuf with_capacity(usize n) { return PathBuf(OsString::with_capacity(n)); }
    static PathBuf from(OsString s) { return PathBuf(::std::move(s)); }
    static PathBuf from(Path p) { return PathBuf(OsString::from(p.as_os_str())); }
    static PathBuf from(Str s) { return PathBuf(OsString::from(s)); }
    static PathBuf from(String s) { return PathBuf(OsString::from(::std::move(s))); }
    template <usize N>
    static PathBuf from(const char (&lit)[N]) {
        return from(Str(lit));
    }
    explicit PathBuf(OsString s) : inner_(::std::move(s)) {}

    PathBuf(const PathBuf&) = default;
    PathBuf& operator=(const PathBuf&) = default;
    PathBuf(PathBuf&&) = default;
    PathBuf& operator=(PathBuf&&) = default;

    Path as_path() const { return Path(inner_.as_os_str()); }
    operator Path() const { return as_path(); }
    OsStr as_os_str() const { return inner_.as_os_str(); }
    Slice<const u8> as_bytes() const { return inner_.as_bytes(); }
    OsString into_os_string() && { return ::std::move(inner_); }
    // A `String` over the same buffer when the bytes are UTF-8; otherwise
    // this path comes back unchanged.
    ZELK_EXPORT Result<String, PathBuf> into_string() &&;
    usize len() const { return inner_.len(); }
    bool is_empty() const { return inner_.is_empty(); }
    usize capacity() const { return inner_.capacity(); }

    // An absolute `path` replaces this one; otherwise it is appended after a
    // '/' (added unless this path is empty or already ends with one).
    ZELK_EXPORT void push(const Path& path);
    void push(Component c) { push(Path(c.as_os_str())); }
    void push(OsStr s) { push(Path(s)); }
    void push(Str s) { push(Path(s)); }
    template <usize N>
    void push(const char (&lit)[N]) {
        push(Path(Str(lit)));
    }
    // Truncates to the parent; false (and no change) when there is none.
    ZELK_EXPORT bool pop();
    ZELK_EXPORT void set_file_name(OsStr name);
    // Replaces the extension (an empty one removes it); false without a file
    // name. An extension holding '/' panics at the caller's site.
    ZELK_EXPORT bool set_extension(OsStr ext, SourceLocation loc = SourceLocation::current());
    // Appends "." and `ext` after the file name; false without a file name.
    ZELK_EXPORT bool add_extension(OsStr ext, SourceLocation loc = SourceLocation::current());
    void push_trailing_sep() {
        if (!is_empty() && !as_path().has_trailing_sep()) inner_.write_str("/");
    }
    void pop_trailing_sep() { inner_.as_mut_vec().truncate(as_path().trim_trailing_sep().len()); }
    void set_trailing_sep(bool on) {
        if (on)
            push_trailing_sep();
        else
            pop_trailing_sep();
    }
    void clear() { inner_.clear(); }
    void reserve(usize n) { inner_.reserve(n); }
    void reserve_exact(usize n) { inner_.reserve_exact(n); }
    void shrink_to_fit() { inner_.shrink_to_fit(); }

    OsString& as_mut_os_string() { return inner_; }

    friend bool operator==(const PathBuf& a, const PathBuf& b) {
        return a.as_path() == b.as_path();
    }
    friend bool operator==(const PathBuf& a, const Path& b) { return a.as_path() == b; }
    friend ::std::strong_ordering operator<=>(const PathBuf& a, const PathBuf& b) {
        return a.as_path() <=> b.as_path();
    }
    template <class H>
    void hash(H& h) const {
        as_path().hash(h);
    }

private:
    // Cuts the buffer at `len`, which must be an OS-string boundary.
    void truncate_checked(usize len, const core::panic::Location& loc);
    OsString inner_;
};

class Ancestors {
public:
    explicit Ancestors(Path p) : next_(p) {}
    Option<Path> next() {
        Option<Path> cur = next_;
        if (cur.is_some()) next_ = cur->parent();
        return cur;
    }

private:
    Option<Path> next_;
};

// The printing view of `Path::display`.
class Display {
public:
    explicit Display(Path p) : path_(p) {}
    Path path() const { return path_; }

private:
    Path path_;
};

inline Path Component::as_path() const { return Path(as_os_str()); }
inline Path Iter::as_path() const { return inner_.as_path(); }
inline PathBuf Path::to_path_buf() const { return PathBuf::from(*this); }
inline Ancestors Path::ancestors() const { return Ancestors(*this); }
inline Display Path::display() const { return Display(*this); }

inline PathBuf Path::join(const Path& path) const {
    PathBuf buf = PathBuf::with_capacity(len());
    buf.as_mut_os_string().push(as_os_str());
    buf.push(path);
    return buf;
}
inline PathBuf Path::with_file_name(OsStr name) const {
    PathBuf buf = to_path_buf();
    buf.set_file_name(name);
    return buf;
}
// `Path::with_extension`: a buffer sized for the result, then `set_extension`.
ZELK_EXPORT PathBuf with_extension(const Path& p, OsStr ext, SourceLocation loc);
inline PathBuf Path::with_extension(OsStr ext, SourceLocation loc) const {
    return path::with_extension(*this, ext, loc);
}
inline PathBuf Path::with_added_extension(OsStr ext, SourceLocation loc) const {
    PathBuf buf = to_path_buf();
    buf.add_extension(ext, loc);
    return buf;
}

// Display is the lossy text, Debug the escaped literal.
inline core::fmt::Result fmt_display(const Display& d, core::fmt::Formatter& f) {
    return sys::os_str::bytes::fmt_display(d.path().as_bytes(), f);
}
inline core::fmt::Result fmt_debug(const Display& d, core::fmt::Formatter& f) {
    return sys::os_str::bytes::fmt_debug(d.path().as_bytes(), f);
}
inline core::fmt::Result fmt_display(const Path& p, core::fmt::Formatter& f) {
    return sys::os_str::bytes::fmt_display(p.as_bytes(), f);
}
inline core::fmt::Result fmt_debug(const Path& p, core::fmt::Formatter& f) {
    return sys::os_str::bytes::fmt_debug(p.as_bytes(), f);
}
inline core::fmt::Result fmt_display(const PathBuf& p, core::fmt::Formatter& f) {
    return sys::os_str::bytes::fmt_display(p.as_bytes(), f);
}
inline core::fmt::Result fmt_debug(const PathBuf& p, core::fmt::Formatter& f) {
    return sys::os_str::bytes::fmt_debug(p.as_bytes(), f);
}

// The path made absolute against the current directory, without resolving
// ".." or symbolic links; an empty path is an InvalidInput error.
ZELK_EXPORT io::Result<PathBuf> absolute(const Path& path);

}  // namespace zelk::std::path
