/*
 * Answers lexical questions about '/'-separated paths and edits owned ones. The queries run a
 * by-value copy of the component parser from the front or the back and return views into the bytes
 * they were given. The buffer edits call those queries on themselves, turn the returned view into
 * an offset or length, then truncate and append. Views taken before an edit must therefore be
 * turned into numbers before the buffer can move. The file type tests and `absolute` are handed to
 * the Unix layer.
 */
#include "std/src/path.hpp"

#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"
#include "std/src/sys/path/unix.hpp"

namespace zelk::std::path {

namespace {

using State = Components::State;

// The cast matters because `char` may be signed, while path bytes are unsigned.
constexpr bool eq(Slice<const u8> s, Str t) {
    if (s.len != t.len) return false;
    for (usize i = 0; i < s.len; ++i)
        if (s.ptr[i] != static_cast<u8>(t.ptr[i])) return false;
    return true;
}

}  // namespace

// Drops skipped pieces together with the separator after each. From "//./b" it removes "/", "/"
// and "./" in turn and stops at "b". It treats a leading "." as skippable, so it is valid only
// once the front is in the body.
void Components::trim_left() {
    while (path_.len != 0) {
        usize n = front_piece();
        if (!is_skipped(path_.ptr, n)) return;
        usize step = n < path_.len ? n + 1 : n;
        path_.ptr += step;
        path_.len -= step;
    }
}

// Works from the end but never cuts into the first `start` bytes, which hold a root or leading "."
// not yet yielded.
void Components::trim_right() {
    for (usize start = len_before_body(); path_.len > start;) {
        usize n = back_piece(start);
        if (!is_skipped(path_.ptr + path_.len - n, n)) return;
        // The separator before the piece goes too, unless it is the root. "/a/." loses two bytes
        // and becomes "/a", but "/." loses only one and stays "/".
        path_.len -= path_.len - n > start ? n + 1 : n;
    }
}

// Trims a copy, so the parser can go on afterwards. An end is trimmed only while in the body
// state. With the front still at the start, the result begins at the parser's first byte, which
// `PathBuf::pop` relies on.
Path Components::as_path() const {
    Components c = *this;
    if (c.front_ == State::Body) c.trim_left();
    if (c.back_ == State::Body) c.trim_right();
    return Path(OsStr(c.path_));
}

core::fmt::Result fmt_debug(const Component& c, core::fmt::Formatter& f) {
    switch (c.kind()) {
        case Component::Kind::Prefix:
        case Component::Kind::Normal: {
            OsStr name = c.as_os_str();
            return f.debug_tuple_field1_finish(
                c.kind() == Component::Kind::Normal ? Str("Normal") : Str("Prefix"),
                core::fmt::DebugRef::of(name));
        }
        case Component::Kind::RootDir:
            return f.write_str("RootDir");
        case Component::Kind::CurDir:
            return f.write_str("CurDir");
        case Component::Kind::ParentDir:
            return f.write_str("ParentDir");
    }
    return core::fmt::OK;
}

namespace {
// Wraps the parser so that the bracketed list can be passed as the single field of the outer
// tuple.
struct ComponentList {
    Components c;
};
core::fmt::Result fmt_debug(const ComponentList& l, core::fmt::Formatter& f) {
    auto list = f.debug_list();
    // `next` consumes the parser, so the loop runs on a copy.
    Components c = l.c;
    for (auto comp = c.next(); comp.is_some(); comp = c.next()) list.entry(*comp);
    return list.finish();
}
}  // namespace

core::fmt::Result fmt_debug(const Components& c, core::fmt::Formatter& f) {
    ComponentList list{c};
    return f.debug_tuple_field1_finish("Components", core::fmt::DebugRef::of(list));
}

::std::strong_ordering compare_components(Components left, Components right) {
    // Skip the bytes both share up to the last separator before they differ,
    // so that a long common prefix costs one pass and no parsing.
    if (left.front_ == right.front_) {
        Slice<const u8> l = left.path_, r = right.path_;
        usize n = l.len < r.len ? l.len : r.len;
        usize d = 0;
        while (d < n && l.ptr[d] == r.ptr[d]) ++d;
        // Identical bytes left in the same front state give identical components.
        if (d == n && l.len == r.len) return ::std::strong_ordering::equal;
        // Backs up to the start of the piece that differs, as names must be compared whole. For
        // "a/bc" and "a/bd", d is 3 and s is 2, leaving "bc" and "bd".
        usize s = d;
        while (s > 0 && l.ptr[s - 1] != SEPARATOR) --s;
        if (s > 0) {
            left.path_ = {l.ptr + s, l.len - s};
            right.path_ = {r.ptr + s, r.len - s};
            // The shared part held the start of the path, so a "." now in front must be skipped
            // and not read as a leading one. This keeps "a/./b" equal to "a/b".
            left.front_ = right.front_ = State::Body;
        }
    }
    for (;;) {
        auto a = left.next();
        auto b = right.next();
        if (a.is_none())
            return b.is_none() ? ::std::strong_ordering::equal : ::std::strong_ordering::less;
        if (b.is_none()) return ::std::strong_ordering::greater;
        auto c = *a <=> *b;
        if (c != 0) return c;
    }
}

core::fmt::Result fmt_display(const StripPrefixError&, core::fmt::Formatter& f) {
    return f.pad("prefix not found");
}
core::fmt::Result fmt_debug(const StripPrefixError&, core::fmt::Formatter& f) {
    return f.write_str("StripPrefixError(())");
}
core::fmt::Result fmt_display(const NormalizeError&, core::fmt::Formatter& f) {
    return f.write_str("parent reference `..` points outside of base directory");
}
core::fmt::Result fmt_debug(const NormalizeError&, core::fmt::Formatter& f) {
    return f.write_str("NormalizeError");
}

// Takes one component off the back and returns what is left. "a/b/" gives "a", "/a" gives "/", and
// "a" gives an empty path rather than none.
Option<Path> Path::parent() const {
    Components c = components();
    auto last = c.next_back();
    if (last.is_none() || last->kind() == Component::Kind::RootDir ||
        last->kind() == Component::Kind::Prefix)
        return None;
    return Some(c.as_path());
}

// Trailing separators and "." are skipped by the parser, so "a/b/." still gives "b", while "a/.."
// gives none.
Option<OsStr> Path::file_name() const {
    auto last = components().next_back();
    if (last.is_none() || last->kind() != Component::Kind::Normal) return None;
    return Some(last->as_os_str());
}

namespace {
// The name split at its last dot: (stem, extension).
struct Split {
    OsStr before;
    Option<OsStr> after;
};
// The loop leaves `i` just after the last dot. For "a.tar.gz" it is 6, giving "a.tar" and "gz".
// "a." gives "a" and an empty extension, which differs from having none.
Split rsplit_at_dot(OsStr name) {
    Slice<const u8> b = name.as_bytes();
    // Otherwise ".." would split into "." and an empty extension.
    if (eq(b, "..")) return {name, None};
    usize i = b.len;
    while (i > 0 && b.ptr[i - 1] != '.') --i;
    // No dot, or only a leading one.
    if (i <= 1) return {name, None};
    return {OsStr(Slice<const u8>{b.ptr, i - 1}),
            Some(OsStr(Slice<const u8>{b.ptr + i, b.len - i}))};
}
}  // namespace

Option<OsStr> Path::file_stem() const {
    auto name = file_name();
    if (name.is_none()) return None;
    return Some(rsplit_at_dot(*name).before);
}

Option<OsStr> Path::extension() const {
    auto name = file_name();
    if (name.is_none()) return None;
    return rsplit_at_dot(*name).after;
}

Option<OsStr> Path::file_prefix() const {
    auto name = file_name();
    if (name.is_none()) return None;
    Slice<const u8> b = name->as_bytes();
    if (eq(b, "..")) return name;
    // Starting at 1 passes over a leading dot: ".a.tar" gives ".a".
    for (usize i = 1; i < b.len; ++i)
        if (b.ptr[i] == '.') return Some(OsStr(Slice<const u8>{b.ptr, i}));
    return name;
}

namespace {
// What remains of `it` once `prefix` has been matched off its front (or, with
// `Back`, its back); none when `prefix` is not a component-wise prefix.
template <bool Back>
Option<Components> iter_after(Components it, Components prefix) {
    for (;;) {
        // Steps a copy, so that when `prefix` runs out `it` still holds the component just read.
        // An empty prefix thus returns `it` untouched.
        Components next = it;
        auto x = Back ? next.next_back() : next.next();
        auto y = Back ? prefix.next_back() : prefix.next();
        if (y.is_none()) return Some(it);
        if (x.is_none() || !(*x == *y)) return None;
        it = next;
    }
}
}  // namespace

bool Path::starts_with(const Path& base) const {
    return iter_after<false>(components(), base.components()).is_some();
}
bool Path::ends_with(const Path& child) const {
    return iter_after<true>(components(), child.components()).is_some();
}
Result<Path, StripPrefixError> Path::strip_prefix(const Path& base) const {
    auto rest = iter_after<false>(components(), base.components());
    if (rest.is_none()) return Err(StripPrefixError{});
    // `as_path` also drops leftover leading separators. Stripping "/a" from "/a//b" leaves "/b" in
    // the parser, which must come out as the relative "b".
    return Ok(rest->as_path());
}

// Builds the result by pushing names and popping one for each "..". "a/../b" gives "b", "a/.."
// gives an empty path, and "/a/../.." is an error.
Result<PathBuf, NormalizeError> Path::normalize_lexically() const {
    Components c = components();
    PathBuf out;
    usize root_len = 0;
    {
        Components peek = c;
        auto first = peek.next();
        if (first.is_none()) return Ok(PathBuf());
        switch (first->kind()) {
            case Component::Kind::Prefix:
            case Component::Kind::ParentDir:
                return Err(NormalizeError{});
            case Component::Kind::RootDir:
            case Component::Kind::CurDir:
                out.push(*first);
                // A root or leading "." is consumed here and becomes the floor. A leading name is
                // left in `c` for the loop.
                c = peek;
                root_len = out.len();
                break;
            case Component::Kind::Normal:
                break;
        }
    }
    for (auto comp = c.next(); comp.is_some(); comp = c.next()) {
        switch (comp->kind()) {
            case Component::Kind::CurDir:
                break;
            case Component::Kind::ParentDir:
                // Nothing is left above the floor, so ".." would climb out. Without this test,
                // "./.." would pop the leading ".".
                if (out.len() == root_len) return Err(NormalizeError{});
                out.pop();
                break;
            case Component::Kind::Normal:
                out.push(*comp);
                break;
            case Component::Kind::Prefix:
            case Component::Kind::RootDir:
                return Err(NormalizeError{});
        }
    }
    return Ok(::std::move(out));
}

Path Path::trim_trailing_sep() const {
    // A path made only of root separators, such as "//", is returned as it is. The others hold
    // some byte besides '/', so the loop below stops before emptying them.
    if (!has_trailing_sep() || (has_root() && parent().is_none())) return *this;
    Slice<const u8> b = as_bytes();
    while (b.len > 0 && b.ptr[b.len - 1] == SEPARATOR) --b.len;
    return Path(OsStr(b));
}

bool Path::is_dir() const { return sys::path::unix::file_type_is(*this, true, 0x4000); }
bool Path::is_file() const { return sys::path::unix::file_type_is(*this, true, 0x8000); }
bool Path::is_symlink() const { return sys::path::unix::file_type_is(*this, false, 0xA000); }

Result<String, PathBuf> PathBuf::into_string() && {
    auto r = ::std::move(inner_).into_string();
    if (r.is_ok()) return Ok(::std::move(r.value()));
    // The OS string handed back on failure is wrapped again, so the caller keeps its path.
    return Err(PathBuf(::std::move(r.error())));
}

// Pushing an empty path onto "a" leaves "a/", since the separator is added before the bytes are
// looked at.
void PathBuf::push(const Path& path) {
    Slice<const u8> add = path.as_bytes();
    Vec<u8>& v = inner_.as_mut_vec();
    // The bytes may be this buffer's own (a view of it), which moves when
    // the buffer grows.
    auto at = reinterpret_cast<uintptr_t>(add.ptr), lo = reinterpret_cast<uintptr_t>(v.as_ptr());
    bool own = add.len != 0 && at >= lo && at < lo + v.len();
    if (path.is_absolute()) {
        if (own) {
            // The view lies inside this buffer, so its bytes are slid to the front. Source and
            // target may overlap, hence memmove.
            __builtin_memmove(v.as_mut_ptr(), add.ptr, add.len);
            v.set_len(add.len);
            return;
        }
        v.clear();
    } else if (!v.is_empty() && v.as_ptr()[v.len() - 1] != SEPARATOR) {
        v.push(SEPARATOR);
        // Adding the separator may have moved the buffer, so the view is found again by its old
        // offset.
        if (own) add.ptr = v.as_ptr() + (at - lo);
    }
    v.extend_from_slice(add);
}

bool PathBuf::pop() {
    auto p = as_path().parent();
    if (p.is_none()) return false;
    // The parent is a view that starts at the buffer's first byte, so its length is the place to
    // cut.
    inner_.as_mut_vec().truncate(p->len());
    return true;
}

// Only a real name is replaced: "a/b" with "c" gives "a/c", but "a/.." gives "a/../c". An absolute
// `name` replaces the whole path, as in `push`.
void PathBuf::set_file_name(OsStr name) {
    if (as_path().file_name().is_some()) pop();
    push(Path(name));
}

void PathBuf::truncate_checked(usize len, const core::panic::Location& loc) {
    sys::os_str::bytes::check_public_boundary(inner_.as_bytes(), len, loc);
    inner_.as_mut_vec().truncate(len);
}

namespace {
[[noreturn]] ZELK_COLD void extension_has_separator(OsStr ext, const core::panic::Location& loc) {
    ffi::os_str::Display shown = ext.display();
    core::panicking::panic_fmt(
        core::fmt::format_args<"extension cannot contain path separators: {:?}">(shown), loc);
}
bool has_separator(OsStr s) {
    for (u8 b : s.as_bytes())
        if (b == SEPARATOR) return true;
    return false;
}
}  // namespace

bool PathBuf::set_extension(OsStr ext, SourceLocation loc) {
    // Checked first, so a bad extension panics even when there is no file name.
    if (has_separator(ext)) extension_has_separator(ext, core::panic::Location(loc));
    auto stem = as_path().file_stem();
    if (stem.is_none()) return false;
    // The stem is a view into this buffer, so the pointer difference is its offset. In
    // "a/b.tar.gz" the stem "b.tar" starts at 2 and ends at 7. Cutting there drops the old
    // extension and trailing separators.
    usize end = static_cast<usize>(stem->as_bytes().ptr - inner_.as_bytes().ptr) + stem->len();
    truncate_checked(end, core::panic::Location(loc));
    if (!ext.is_empty()) {
        inner_.reserve_exact(ext.len() + 1);
        inner_.write_str(".");
        inner_.push(ext);
    }
    return true;
}

bool PathBuf::add_extension(OsStr ext, SourceLocation loc) {
    if (has_separator(ext)) extension_has_separator(ext, core::panic::Location(loc));
    auto name = as_path().file_name();
    if (name.is_none()) return false;
    // Returns before the cut, so trailing separators stay when nothing is added.
    if (ext.is_empty()) return true;
    // The cut falls after the whole name, so "a/b.c/" with "gz" becomes "a/b.c.gz".
    usize end = static_cast<usize>(name->as_bytes().ptr - inner_.as_bytes().ptr) + name->len();
    truncate_checked(end, core::panic::Location(loc));
    inner_.reserve_exact(ext.len() + 1);
    inner_.write_str(".");
    inner_.push(ext);
    return true;
}

PathBuf with_extension(const Path& p, OsStr ext, SourceLocation loc) {
    Slice<const u8> b = p.as_bytes();
    auto old = p.extension();
    // Room for the result: up to the old dot, or everything and a new dot.
    usize keep = old.is_some() ? b.len - old->len() : b.len;
    // For "a/b.txt" and "md", `keep` is 4 and `cap` is 6, the length of "a/b.md".
    usize cap = old.is_some() ? keep + ext.len() : b.len + 1 + ext.len();
    PathBuf buf = PathBuf::with_capacity(cap);
    buf.as_mut_os_string().push(OsStr(Slice<const u8>{b.ptr, keep}));
    // Cuts the kept dot and adds a new one with `ext`. Without a file name it changes nothing, and
    // the plain copy is returned.
    buf.set_extension(ext, loc);
    return buf;
}

namespace {
constexpr io::error::StaticMessage EMPTY_ABSOLUTE{Str("cannot make an empty path absolute"),
                                                  io::ErrorKind::InvalidInput};
}  // namespace

io::Result<PathBuf> absolute(const Path& path) {
    if (path.is_empty()) return Err(io::Error::from_static_message(EMPTY_ABSOLUTE));
    return sys::path::unix::absolute(path);
}

}  // namespace zelk::std::path
