/*
 * Forwards the file system calls to the platform layer in `sysfs` and turns its results into the
 * public types. Most functions are one call deep; `map` wraps a successful value and passes an
 * error through as it came. Opening a file goes from the `File` shortcuts through
 * `OpenOptions::open` to the platform open, while whole-file reads and writes build on those
 * shortcuts. The debug printers mostly hand the inner value to the platform layer's printer. The
 * last part does the same forwarding for the Unix-only calls on links, owners and pipes.
 */
#include "std/src/fs.hpp"

#include <fcntl.h>

namespace zelk::std::fs {

namespace {
// `T` is named at the call and `U` is deduced. The wrapper constructors are explicit, so the
// conversion is spelled out as `T(...)`, and moving the value hands over any descriptor it owns.
template <class T, class U>
io::Result<T> map(io::Result<U> r) {
    if (r.is_err()) return Err(::std::move(r.error()));
    return Ok(T(::std::move(r.value())));
}
}  // namespace

// Only three kinds are printed, so a fifo, socket or device shows false for each of them; the
// non-exhaustive ending signals that more exists.
core::fmt::Result fmt_debug(const FileType& t, core::fmt::Formatter& f) {
    return f.debug_struct("FileType")
        .field("is_file", t.is_file())
        .field("is_dir", t.is_dir())
        .field("is_symlink", t.is_symlink())
        .finish_non_exhaustive();
}

core::fmt::Result fmt_debug(const Permissions& p, core::fmt::Formatter& f) {
    return f.debug_tuple_field1_finish("Permissions", core::fmt::DebugRef::of(p.as_inner()));
}

core::fmt::Result fmt_debug(const Metadata& m, core::fmt::Formatter& f) {
    auto b = f.debug_struct("Metadata");
    FileType t = m.file_type();
    Permissions p = m.permissions();
    u64 len = m.len();
    b.field("file_type", t).field("permissions", p).field("len", len);
    auto modified = m.modified();
    // A time that cannot be read drops its field instead of failing the print, so the output may
    // hold none, some or all of the three times.
    if (modified.is_ok()) b.field("modified", modified.value());
    auto accessed = m.accessed();
    if (accessed.is_ok()) b.field("accessed", accessed.value());
    auto created = m.created();
    if (created.is_ok()) b.field("created", created.value());
    return b.finish_non_exhaustive();
}

core::fmt::Result fmt_debug(const OpenOptions& o, core::fmt::Formatter& f) {
    return sysfs::fmt_debug(o.as_inner(), f);
}

io::Result<File> OpenOptions::open(const Path& p) const {
    return map<File>(sysfs::File::open(p, inner_));
}

io::Result<File> File::open(const Path& p) { return OpenOptions().read(true).open(p); }
// Read access is not requested, so reading through the returned handle fails; `create_new` asks
// for both.
io::Result<File> File::create(const Path& p) {
    return OpenOptions().write(true).create(true).truncate(true).open(p);
}
io::Result<File> File::create_new(const Path& p) {
    return OpenOptions().read(true).write(true).create_new(true).open(p);
}

core::fmt::Result fmt_debug(const File& file, core::fmt::Formatter& f) {
    return sysfs::fmt_debug(file.as_inner(), f);
}
core::fmt::Result fmt_debug(const DirEntry& e, core::fmt::Formatter& f) {
    return sysfs::fmt_debug(e.as_inner(), f);
}
core::fmt::Result fmt_debug(const ReadDir& r, core::fmt::Formatter& f) {
    return sysfs::fmt_debug(r.as_inner(), f);
}
core::fmt::Result fmt_debug(const DirBuilder& b, core::fmt::Formatter& f) {
    return sysfs::fmt_debug(b.as_inner(), f);
}

io::Result<Dir> Dir::open(const Path& p) { return open_with(p, OpenOptions().read(true)); }
io::Result<Dir> Dir::open_with(const Path& p, const OpenOptions& opts) {
    sysfs::OpenOptions o = opts.as_inner();
    // Works on a copy, so the caller's options stay as they were. Or-ing with the current value
    // keeps the caller's extra flags, and O_DIRECTORY makes the open fail when the path is not a
    // directory.
    o.custom_flags(o.custom_flags_value() | O_DIRECTORY);
    auto f = sysfs::File::open(p, o);
    if (f.is_err()) return Err(::std::move(f.error()));
    // The descriptor moves out of the temporary file into the `Dir`, which then owns it.
    return Ok(Dir(::std::move(f.value()).into_inner()));
}
io::Result<File> Dir::open_file(const Path& name) const {
    return open_file_with(name, OpenOptions().read(true));
}
io::Result<File> Dir::open_file_with(const Path& name, const OpenOptions& opts) const {
    return map<File>(sysfs::File::open_at(fd_.as_raw_fd(), name, opts.as_inner()));
}
core::fmt::Result fmt_debug(const Dir& d, core::fmt::Formatter& f) {
    return sysfs::debug_file("Dir", d.as_raw_fd(), f);
}

namespace {
// The whole file into a new `Out` (bytes or text) reserved once at the size
// its metadata gives; `read_all` is the reader algorithm with that hint.
template <class Out, class ReadAll>
io::Result<Out> read_whole(const Path& p, ReadAll read_all) {
    auto file = File::open(p);
    if (file.is_err()) return Err(::std::move(file.error()));
    auto m = file.value().metadata();
    // The size is only a hint: if the metadata call fails, nothing is reserved and the read still
    // goes ahead. A 3-byte file gives Some(3).
    Option<usize> size = m.is_ok() ? Some(static_cast<usize>(m.value().len())) : None;
    Out out;
    // The fallible reserve turns a size too large for memory into an error returned before any
    // byte is read.
    if (size.is_some() && out.try_reserve_exact(*size).is_err())
        return Err(io::Error::from_static_message(io::error::const_error::READ_BUFFER_ALLOC));
    // The byte count in `r` is dropped because `out` carries its own length. On an error `out` is
    // destroyed, so the caller never gets partial contents.
    auto r = read_all(file.value(), out, size);
    if (r.is_err()) return Err(::std::move(r.error()));
    return Ok(::std::move(out));
}
}  // namespace

io::Result<Vec<u8>> read(const Path& p) {
    return read_whole<Vec<u8>>(p, [](File& f, Vec<u8>& v, Option<usize> size) {
        return io::default_read_to_end(f, v, size);
    });
}

io::Result<String> read_to_string(const Path& p) {
    return read_whole<String>(p, [](File& f, String& s, Option<usize> size) {
        return io::default_read_to_string(f, s, size);
    });
}

// The old contents are gone once `create` succeeds, so a failed write can leave the file empty or
// partly written.
io::Result<void> write(const Path& p, Slice<const u8> contents) {
    auto file = File::create(p);
    if (file.is_err()) return Err(::std::move(file.error()));
    return io::write_all(file.value(), contents);
}

// Follows a symbolic link to its target, where `symlink_metadata` uses lstat and describes the
// link.
io::Result<Metadata> metadata(const Path& p) { return map<Metadata>(sysfs::stat(p)); }
io::Result<Metadata> symlink_metadata(const Path& p) { return map<Metadata>(sysfs::lstat(p)); }
io::Result<bool> exists(const Path& p) { return sysfs::exists(p); }
io::Result<ReadDir> read_dir(const Path& p) { return map<ReadDir>(sysfs::readdir(p)); }
io::Result<void> create_dir(const Path& p) { return DirBuilder().create(p); }
io::Result<void> create_dir_all(const Path& p) { return DirBuilder().recursive(true).create(p); }
io::Result<void> remove_dir(const Path& p) { return sysfs::rmdir(p); }
io::Result<void> remove_dir_all(const Path& p) { return sysfs::remove_dir_all(p); }
io::Result<void> remove_file(const Path& p) { return sysfs::unlink(p); }
io::Result<void> rename(const Path& from, const Path& to) { return sysfs::rename(from, to); }
io::Result<u64> copy(const Path& from, const Path& to) { return sysfs::copy(from, to); }
io::Result<void> hard_link(const Path& target, const Path& link) {
    return sysfs::link(target, link);
}
io::Result<PathBuf> read_link(const Path& p) { return sysfs::readlink(p); }
io::Result<PathBuf> canonicalize(const Path& p) { return sysfs::canonicalize(p); }
io::Result<void> set_permissions(const Path& p, Permissions perm) {
    return sysfs::set_perm(p, perm.as_inner());
}
io::Result<void> set_permissions_nofollow(const Path& p, Permissions perm) {
    return sysfs::set_perm_nofollow(p, perm.as_inner());
}
io::Result<void> set_times(const Path& p, const FileTimes& t) { return sysfs::set_times(p, t); }
io::Result<void> set_times_nofollow(const Path& p, const FileTimes& t) {
    return sysfs::set_times_nofollow(p, t);
}

}  // namespace zelk::std::fs

namespace zelk::std::os::unix::fs {
namespace {
// An id of -1, 4294967295 as u32, tells chown to leave that owner or group alone. So None with
// Some(100) changes only the group, while Some(0) is a real id and sets root.
u32 id_or_keep(Option<u32> id) { return id.is_some() ? *id : static_cast<u32>(-1); }
}  // namespace
std::io::Result<void> symlink(const path::Path& target, const path::Path& link) {
    return sys::fs::unix::symlink(target, link);
}
std::io::Result<void> chown(const path::Path& p, Option<u32> uid, Option<u32> gid) {
    return sys::fs::unix::chown(p, id_or_keep(uid), id_or_keep(gid));
}
// Changes a symbolic link itself, where `chown` changes the file it points to.
std::io::Result<void> lchown(const path::Path& p, Option<u32> uid, Option<u32> gid) {
    return sys::fs::unix::lchown(p, id_or_keep(uid), id_or_keep(gid));
}
std::io::Result<void> fchown(i32 fd, Option<u32> uid, Option<u32> gid) {
    return sys::fs::unix::fchown(fd, id_or_keep(uid), id_or_keep(gid));
}
std::io::Result<void> chroot(const path::Path& p) { return sys::fs::unix::chroot(p); }
std::io::Result<void> mkfifo(const path::Path& p, u32 mode) {
    return sys::fs::unix::mkfifo(p, mode);
}
}  // namespace zelk::std::os::unix::fs
