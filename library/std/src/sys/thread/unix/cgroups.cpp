#include "std/src/sys/thread/unix/cgroups.hpp"

#include "core/src/num/mod.hpp"
#include "core/src/str/converts.hpp"
#include "std/src/io/buffered/bufreader.hpp"
#include "std/src/sys/pal/unix/kernel_file.hpp"

namespace zelk::std::sys::thread::unix::cgroups {

namespace kernel_file = pal::unix::kernel_file;
using ::zelk::alloc::vec::Vec;

namespace {

constexpr Str PROC_CGROUP = "/proc/self/cgroup";
constexpr Str PROC_MOUNTINFO = "/proc/self/mountinfo";
constexpr Str V2_ROOT = "/sys/fs/cgroup";

// ---- Paths as bytes, compared by components ('/' the only separator) ----
// The few operations of `PathBuf` that the walks need; `PathBuf::push`,
// `pop` and `Path::starts_with` take over once the path layer exists.

Str sub(Str s, usize from, usize to) { return Str(s.ptr + from, to - from); }

// The components after the root, one at a time; "." and empty pieces are
// not components.
struct Components {
    Str s;
    usize at = 0;
    bool has_root() const { return s.len != 0 && s.ptr[0] == '/'; }
    // The next component, or an empty text at the end; `end` is where it stops.
    Str next(usize* end = nullptr) {
        for (;;) {
            while (at < s.len && s.ptr[at] == '/') ++at;
            usize start = at;
            while (at < s.len && s.ptr[at] != '/') ++at;
            if (end != nullptr) *end = at;
            Str c = sub(s, start, at);
            if (c.len == 1 && c.ptr[0] == '.') continue;
            return c;
        }
    }
};

// Whether `base`'s components begin `path`'s; on success `*rest_at` is where
// the rest of `path` starts.
bool starts_with(Str path, Str base, usize* rest_at = nullptr) {
    Components p{path}, b{base};
    usize end = 0;
    Str bc = b.next();
    if (bc.is_empty() && !b.has_root()) {
        if (rest_at != nullptr) *rest_at = 0;
        return true;
    }
    if (p.has_root() != b.has_root()) return false;
    for (; !bc.is_empty(); bc = b.next()) {
        if (!(p.next(&end) == bc)) return false;
    }
    if (rest_at != nullptr) {
        while (end < path.len && path.ptr[end] == '/') ++end;
        *rest_at = end;
    }
    return true;
}

Str as_str(const Vec<u8>& v) { return Str(v.as_ptr(), v.len()); }

// Path joining: an absolute piece replaces the path; otherwise a separator
// goes in unless the path is empty or already ends with one.
void push(Vec<u8>& path, Str piece) {
    if (piece.len != 0 && piece.ptr[0] == '/') path.clear();
    if (path.len() != 0 && path.as_ptr()[path.len() - 1] != '/') path.push('/');
    path.extend_from_slice(piece.bytes(), piece.len);
}

// Removes the last component; false when there is none ("/" or "").
bool pop(Vec<u8>& path) {
    const u8* p = path.as_ptr();
    usize end = path.len();
    for (;;) {
        while (end > 0 && p[end - 1] == '/') --end;
        if (end == 0) return false;
        usize start = end;
        while (start > 0 && p[start - 1] != '/') --start;
        bool dot = end - start == 1 && p[start] == '.';
        end = start;
        if (!dot) break;
    }
    while (end > 1 && p[end - 1] == '/') --end;
    if (end == 1 && p[0] != '/') end = 0;
    path.truncate(end);
    return true;
}

// ---- Text ----

// The next piece of `s` before `delim` (all of it when there is none), or
// nothing when `s` is used up.
struct Split {
    Str s;
    u8 delim;
    bool done = false;
    Option<Str> next() {
        if (done) return None;
        for (usize i = 0; i < s.len; ++i)
            if (static_cast<u8>(s.ptr[i]) == delim) {
                Str piece = sub(s, 0, i);
                s = sub(s, i + 1, s.len);
                return piece;
            }
        done = true;
        return s;
    }
    // What is left, delimiters included (the last field of a bounded split).
    Option<Str> rest() {
        if (done) return None;
        done = true;
        return s;
    }
};

bool contains_item(Str list, Str item) {
    Split it{list, ','};
    for (auto p = it.next(); p.is_some(); p = it.next())
        if (*p == item) return true;
    return false;
}

// Unicode White_Space, for trimming text read from a file.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// The scalar value of well-formed UTF-8 at [at, at+n).
char32_t decode(const u8* p, usize n) {
    if (n == 1) return p[0];
    char32_t c = p[0] & (0x7f >> n);
    for (usize i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3f);
    return c;
}

usize utf8_len(u8 lead) { return lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4; }

// `s` is well-formed UTF-8.
Str trim(Str s) {
    const u8* p = s.bytes();
    usize start = 0, end = s.len;
    while (start < end) {
        usize n = utf8_len(p[start]);
        if (!is_white_space(decode(p + start, n))) break;
        start += n;
    }
    while (end > start) {
        usize b = end - 1;
        while ((p[b] & 0xc0) == 0x80) --b;
        if (!is_white_space(decode(p + b, end - b))) break;
        end = b;
    }
    return sub(s, start, end);
}

Option<usize> parse(Str s) {
    auto r = core::num::int_from_str<usize>(s);
    if (r.is_err()) return None;
    return r.value();
}

usize min(usize a, usize b) { return a < b ? a : b; }

// The value of `name` in the directory `path`: the file's text, trimmed,
// as an unsigned number.
Option<usize> read_value(Vec<u8>& path, Str name, String& text, Str root) {
    push(path, name);
    auto f = kernel_file::open(as_str(path), root);
    pop(path);
    if (f.is_err()) return None;
    text.clear();
    if (io::read_to_string(f.value(), text).is_err()) return None;
    return parse(trim(text.as_str()));
}

}  // namespace

usize quota(Str root) {
    Vec<u8> contents = Vec<u8>::with_capacity(128);
    if (kernel_file::read_to_end(PROC_CGROUP, contents, root).is_err()) return NO_QUOTA;

    // The running choice; version 0 while there is none.
    Str group;
    int chosen = 0;
    Split lines{as_str(contents), '\n'};
    for (auto line = lines.next(); line.is_some(); line = lines.next()) {
        // Hierarchy number, controllers, path (which may hold more colons).
        Split fields{*line, ':'};
        (void)fields.next();
        Option<Str> controllers = fields.next();
        if (controllers.is_none()) continue;
        int version;
        if (controllers->is_empty()) {
            version = 2;
        } else if (core::str::from_utf8(Slice<const u8>{controllers->bytes(), controllers->len})
                       .is_ok() &&
                   contains_item(*controllers, "cpu")) {
            version = 1;
        } else {
            continue;
        }
        if (version == 2 && chosen != 0) continue;
        Option<Str> path = fields.rest();
        if (path.is_none()) {
            chosen = 0;
            continue;
        }
        // The kernel writes at least "/"; an empty field counts as the root.
        group = path->is_empty() ? *path : sub(*path, 1, path->len);
        chosen = version;
    }
    if (chosen == 0) return NO_QUOTA;
    return chosen == 1 ? quota_v1(group, root) : quota_v2(group, root);
}

usize quota_v2(Str group, Str root) {
    usize q = NO_QUOTA;
    Vec<u8> path = Vec<u8>::from(V2_ROOT);
    push(path, group);
    push(path, "cgroup.controllers");
    if (!kernel_file::exists(as_str(path), root)) return q;
    pop(path);

    String text;
    while (starts_with(as_str(path), V2_ROOT)) {
        push(path, "cpu.max");
        text.clear();
        auto f = kernel_file::open(as_str(path), root);
        if (f.is_ok() && io::read_to_string(f.value(), text).is_ok()) {
            // The first line, "<limit> <period>", the limit "max" when unlimited.
            Str line = *Split{text.as_str(), '\n'}.next();
            if (text.is_empty()) break;
            if (line.len != 0 && line.ptr[line.len - 1] == '\r') line.len -= 1;
            Split pieces{line, ' '};
            Str limit = *pieces.next();
            Option<Str> period = pieces.next();
            if (period.is_none()) break;
            Option<usize> l = parse(limit), p = parse(*period);
            if (l.is_some() && p.is_some() && *p > 0) q = min(q, *l / *p);
        }
        // The file name, then the directory: one level up. A path with
        // nothing left to remove ends the walk.
        if (!pop(path) || !pop(path)) break;
    }
    return q;
}

usize quota_v1(Str group, Str root) {
    usize q = NO_QUOTA;
    Vec<u8> path;
    String text;
    // The usual mount points, then whatever "/proc/self/mountinfo" names.
    for (int provider = 0; provider < 3; ++provider) {
        String found;
        Str mount, g = group;
        if (provider == 0) {
            mount = "/sys/fs/cgroup/cpu";
        } else if (provider == 1) {
            mount = "/sys/fs/cgroup/cpu,cpuacct";
        } else {
            Option<MountPoint> m = find_mountpoint(group, root);
            if (m.is_none()) break;
            found = ::std::move(m->mount);
            mount = found.as_str();
            g = m->group;
        }
        path.clear();
        push(path, mount);
        push(path, g);
        if (!kernel_file::exists(as_str(path), root)) continue;

        while (starts_with(as_str(path), mount)) {
            Option<usize> limit = read_value(path, "cpu.cfs_quota_us", text, root);
            Option<usize> period = read_value(path, "cpu.cfs_period_us", text, root);
            if (limit.is_some() && period.is_some() && *period > 0) q = min(q, *limit / *period);
            if (!pop(path)) break;
        }
        break;
    }
    return q;
}

Option<MountPoint> find_mountpoint(Str group, Str root) {
    auto f = kernel_file::open(PROC_MOUNTINFO, root);
    if (f.is_err()) return None;
    io::BufReader<kernel_file::FileDesc> reader(8192, ::std::move(f.value()));
    String line = String::with_capacity(256);
    for (;;) {
        line.clear();
        auto r = io::read_line(reader, line);
        if (r.is_err() || r.value() == 0) return None;

        // "<id> <parent> <major:minor> <root> <mount point> <options> [optional
        // fields] - <type> <source> <super options>"
        Str fields[64];
        usize n = 0;
        Split it{trim(line.as_str()), ' '};
        for (auto p = it.next(); p.is_some(); p = it.next()) {
            // Past the first five fields only the last three matter.
            if (n == 64) {
                fields[5] = fields[61];
                fields[6] = fields[62];
                fields[7] = fields[63];
                n = 8;
            }
            fields[n++] = *p;
        }
        if (n < 5) return None;
        Str mount_root = fields[3], mount_point = fields[4];
        Str fs_type = fields[n - 3], super_options = fields[n - 1];
        if (!(fs_type == "cgroup") || !contains_item(super_options, "cpu")) continue;

        // A bind mount of part of the hierarchy: its root must begin the group.
        if (mount_root.len == 0 || mount_root.ptr[0] != '/') return None;
        mount_root = sub(mount_root, 1, mount_root.len);
        usize rest = 0;
        if (!starts_with(group, mount_root, &rest)) continue;
        return MountPoint{String::from(mount_point), sub(group, rest, group.len)};
    }
}

}  // namespace zelk::std::sys::thread::unix::cgroups
