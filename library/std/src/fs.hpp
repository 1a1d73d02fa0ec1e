// The file system: open files, their metadata and permissions, directories
// and the operations on names. Paths are `Path` values (a literal, a `Str`
// or a `PathBuf` converts); every failure is an `io::Error`, and a path with
// a NUL byte fails with "file name contained an unexpected NUL byte".
#pragma once

#include "std/src/io/mod.hpp"
#include "std/src/path.hpp"
#include "std/src/sys/fs/unix.hpp"

namespace zelk::std::fs {

using path::Path;
using path::PathBuf;
namespace sysfs = sys::fs::unix;
using sysfs::FileTimes;
using sysfs::SeekFrom;
using sysfs::TryLockError;

// The kind of a file: regular file, directory, symbolic link or another.
class FileType {
public:
    constexpr explicit FileType(sysfs::FileType t) : t_(t) {}
    constexpr bool is_dir() const { return t_.is_dir(); }
    constexpr bool is_file() const { return t_.is_file(); }
    constexpr bool is_symlink() const { return t_.is_symlink(); }
    constexpr bool is_fifo() const { return t_.is(sysfs::TYPE_FIFO); }
    constexpr bool is_socket() const { return t_.is(sysfs::TYPE_SOCK); }
    constexpr bool is_block_device() const { return t_.is(sysfs::TYPE_BLK); }
    constexpr bool is_char_device() const { return t_.is(sysfs::TYPE_CHR); }
    constexpr const sysfs::FileType& as_inner() const { return t_; }
    friend constexpr bool operator==(FileType, FileType) = default;

private:
    sysfs::FileType t_;
};
// FileType { is_file: true, is_dir: false, is_symlink: false, .. }
ZELK_EXPORT core::fmt::Result fmt_debug(const FileType& t, core::fmt::Formatter& f);

// The permission bits of a file (the whole mode).
class Permissions {
public:
    constexpr explicit Permissions(sysfs::FilePermissions p) : p_(p) {}
    // From mode bits, as chmod takes them.
    static constexpr Permissions from_mode(u32 mode) {
        return Permissions(sysfs::FilePermissions(mode));
    }
    constexpr u32 mode() const { return p_.mode(); }
    // True when nobody may write.
    constexpr bool readonly() const { return p_.readonly(); }
    constexpr void set_readonly(bool ro) { p_.set_readonly(ro); }
    constexpr const sysfs::FilePermissions& as_inner() const { return p_; }
    friend constexpr bool operator==(Permissions, Permissions) = default;

private:
    sysfs::FilePermissions p_;
};
// Permissions(FilePermissions { mode: 0o100644 (-rw-r--r--) })
ZELK_EXPORT core::fmt::Result fmt_debug(const Permissions& p, core::fmt::Formatter& f);

// What the file system reports about a file.
class Metadata {
public:
    explicit Metadata(sysfs::FileAttr a) : a_(::std::move(a)) {}
    FileType file_type() const { return FileType(a_.file_type()); }
    bool is_dir() const { return a_.file_type().is_dir(); }
    bool is_file() const { return a_.file_type().is_file(); }
    bool is_symlink() const { return a_.file_type().is_symlink(); }
    u64 len() const { return a_.size_u64(); }
    Permissions permissions() const { return Permissions(a_.perm()); }
    // Errors with "invalid timestamp" for an out-of-range value.
    io::Result<time::SystemTime> modified() const { return a_.modified(); }
    io::Result<time::SystemTime> accessed() const { return a_.accessed(); }
    // The birth time, where the file system records it.
    io::Result<time::SystemTime> created() const { return a_.created(); }
    // The raw fields (`std::os::unix::fs::MetadataExt`).
    u64 dev() const { return a_.dev; }
    u64 ino() const { return a_.ino; }
    u32 mode() const { return a_.mode; }
    u64 nlink() const { return a_.nlink; }
    u32 uid() const { return a_.uid; }
    u32 gid() const { return a_.gid; }
    u64 rdev() const { return a_.rdev; }
    i64 size() const { return a_.size; }
    i64 blksize() const { return a_.blksize; }
    i64 blocks() const { return a_.blocks; }
    const sysfs::FileAttr& as_inner() const { return a_; }

private:
    sysfs::FileAttr a_;
};
// Metadata { file_type: ..., permissions: ..., len: 3, modified: ..., .. }
ZELK_EXPORT core::fmt::Result fmt_debug(const Metadata& m, core::fmt::Formatter& f);

class File;

// How to open a file: `OpenOptions().read(true).open("x")`.
class OpenOptions {
public:
    OpenOptions() = default;
    OpenOptions& read(bool v) { return inner_.read(v), *this; }
    OpenOptions& write(bool v) { return inner_.write(v), *this; }
    OpenOptions& append(bool v) { return inner_.append(v), *this; }
    OpenOptions& truncate(bool v) { return inner_.truncate(v), *this; }
    OpenOptions& create(bool v) { return inner_.create(v), *this; }
    OpenOptions& create_new(bool v) { return inner_.create_new(v), *this; }
    // `std::os::unix::fs::OpenOptionsExt`: extra open(2) flags (the access
    // bits are ignored) and the mode of a created file (default 0o666).
    OpenOptions& custom_flags(i32 flags) { return inner_.custom_flags(flags), *this; }
    OpenOptions& mode(u32 mode) { return inner_.mode(mode), *this; }
    // Opens `p`; a combination that cannot be opened fails with InvalidInput
    // before the path is touched.
    ZELK_EXPORT io::Result<File> open(const Path& p) const;
    const sysfs::OpenOptions& as_inner() const { return inner_; }

private:
    sysfs::OpenOptions inner_;
};
ZELK_EXPORT core::fmt::Result fmt_debug(const OpenOptions& o, core::fmt::Formatter& f);

// An open file; closed when dropped (nothing is flushed or synced then).
class File {
public:
    explicit File(sysfs::File f) : inner_(::std::move(f)) {}
    // Opens for reading.
    ZELK_EXPORT static io::Result<File> open(const Path& p);
    // Opens for writing, creating the file or truncating it.
    ZELK_EXPORT static io::Result<File> create(const Path& p);
    // Creates a new file for reading and writing; fails if it exists.
    ZELK_EXPORT static io::Result<File> create_new(const Path& p);
    static OpenOptions options() { return OpenOptions(); }

    io::Result<usize> read(Slice<u8> buf) { return inner_.read(buf); }
    io::Result<void> read_buf(io::BorrowedBuf& buf) { return inner_.read_buf(buf); }
    io::Result<usize> read_vectored(Slice<const io::IoSliceMut> bufs) {
        return inner_.read_vectored(bufs);
    }
    io::Result<usize> write(Slice<const u8> buf) { return inner_.write(buf); }
    io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs) {
        return inner_.write_vectored(bufs);
    }
    bool is_write_vectored() const { return true; }
    io::Result<void> flush() { return Ok(); }
    // Sized from the file: one allocation for the rest of the file.
    io::Result<usize> read_to_end(Vec<u8>& buf) { return inner_.read_to_end(buf); }
    io::Result<usize> read_to_string(String& s) { return inner_.read_to_string(s); }
    // `std::os::unix::fs::FileExt`: at an offset, leaving the position alone.
    io::Result<usize> read_at(Slice<u8> buf, u64 offset) { return inner_.read_at(buf, offset); }
    io::Result<usize> write_at(Slice<const u8> buf, u64 offset) {
        return inner_.write_at(buf, offset);
    }
    io::Result<usize> read_vectored_at(Slice<const io::IoSliceMut> bufs, u64 offset) {
        return inner_.as_inner_mut().read_vectored_at(bufs, offset);
    }
    io::Result<usize> write_vectored_at(Slice<const io::IoSlice> bufs, u64 offset) {
        return inner_.as_inner_mut().write_vectored_at(bufs, offset);
    }

    // The new position from the start.
    io::Result<u64> seek(SeekFrom pos) { return inner_.seek(pos); }
    io::Result<u64> stream_position() { return inner_.stream_position(); }
    io::Result<u64> stream_len() { return inner_.stream_len(); }
    // Truncates or extends; sizes above 2^63 - 1 fail with InvalidInput.
    io::Result<void> set_len(u64 size) { return inner_.set_len(size); }
    io::Result<void> sync_all() { return inner_.sync_all(); }
    io::Result<void> sync_data() { return inner_.sync_data(); }
    io::Result<Metadata> metadata() const {
        auto a = inner_.file_attr();
        if (a.is_err()) return Err(::std::move(a.error()));
        return Ok(Metadata(::std::move(a.value())));
    }
    io::Result<void> set_permissions(Permissions p) { return inner_.set_permissions(p.as_inner()); }
    io::Result<void> set_times(const FileTimes& t) { return inner_.set_times(t); }
    io::Result<void> set_modified(time::SystemTime t) {
        return set_times(FileTimes{None, Some(t)});
    }
    // A second handle on the same open file (close-on-exec, descriptor 3 or more).
    io::Result<File> try_clone() const {
        auto d = inner_.duplicate();
        if (d.is_err()) return Err(::std::move(d.error()));
        return Ok(File(::std::move(d.value())));
    }
    // Advisory whole-file locks (flock): blocking, or failing with
    // TryLockError::WouldBlock when held elsewhere.
    io::Result<void> lock() { return inner_.lock(); }
    io::Result<void> lock_shared() { return inner_.lock_shared(); }
    Result<void, TryLockError> try_lock() { return inner_.try_lock(); }
    Result<void, TryLockError> try_lock_shared() { return inner_.try_lock_shared(); }
    io::Result<void> unlock() { return inner_.unlock(); }

    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
    os::fd::BorrowedFd as_fd() const { return inner_.as_inner().as_fd(); }
    os::fd::RawFd into_raw_fd() && { return ::std::move(inner_).into_inner().into_raw_fd(); }
    static File from_raw_fd(os::fd::RawFd fd) {
        return File(sysfs::File(sys::fd::unix::FileDesc::from_raw_fd(fd)));
    }
    const sysfs::File& as_inner() const { return inner_; }

private:
    sysfs::File inner_;
};
// File { fd: 3, path: "/tmp/x", read: true, write: false }
ZELK_EXPORT core::fmt::Result fmt_debug(const File& f, core::fmt::Formatter& fmt);
// The descriptor a kernel copy (`io::copy`) may use.
inline i32 kernel_copy_fd(const File& f) { return f.as_raw_fd(); }

// An entry of a directory listing.
class DirEntry {
public:
    explicit DirEntry(sysfs::DirEntry e) : e_(::std::move(e)) {}
    // The directory's path joined with the entry's name.
    PathBuf path() const { return e_.path(); }
    ffi::os_str::OsString file_name() const { return e_.file_name(); }
    // Without following a symbolic link.
    io::Result<Metadata> metadata() const {
        auto a = e_.metadata();
        if (a.is_err()) return Err(::std::move(a.error()));
        return Ok(Metadata(::std::move(a.value())));
    }
    // From the listing itself where it says, else from the metadata.
    io::Result<FileType> file_type() const {
        auto t = e_.file_type();
        if (t.is_err()) return Err(::std::move(t.error()));
        return Ok(FileType(t.value()));
    }
    u64 ino() const { return e_.ino(); }
    const sysfs::DirEntry& as_inner() const { return e_; }

private:
    sysfs::DirEntry e_;
};
// DirEntry("/tmp/x/name")
ZELK_EXPORT core::fmt::Result fmt_debug(const DirEntry& e, core::fmt::Formatter& f);

// GCC's sanitizer build warns that the moved entry may be uninitialised on
// the error side of the result.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// A directory listing, without "." and "..".
class ReadDir {
public:
    explicit ReadDir(sysfs::ReadDir r) : r_(::std::move(r)) {}
    Option<io::Result<DirEntry>> next() {
        auto e = r_.next();
        if (e.is_none()) return None;
        if (e->is_err()) return Some(io::Result<DirEntry>(Err(::std::move(e->error()))));
        return Some(io::Result<DirEntry>(Ok(DirEntry(::std::move(e->value())))));
    }
    const sysfs::ReadDir& as_inner() const { return r_; }

private:
    sysfs::ReadDir r_;
};
#pragma GCC diagnostic pop
ZELK_EXPORT core::fmt::Result fmt_debug(const ReadDir& r, core::fmt::Formatter& f);

// Creates directories, with their missing parents when recursive.
class DirBuilder {
public:
    DirBuilder() = default;
    DirBuilder& recursive(bool r) { return inner_.recursive(r), *this; }
    // `std::os::unix::fs::DirBuilderExt`: the mode (default 0o777).
    DirBuilder& mode(u32 m) { return inner_.set_mode(m), *this; }
    io::Result<void> create(const Path& p) const { return inner_.create(p); }
    const sysfs::DirBuilder& as_inner() const { return inner_; }

private:
    sysfs::DirBuilder inner_;
};
ZELK_EXPORT core::fmt::Result fmt_debug(const DirBuilder& b, core::fmt::Formatter& f);

// An open directory, for opening files relative to it.
class Dir {
public:
    // Opens the directory for reading.
    ZELK_EXPORT static io::Result<Dir> open(const Path& p);
    // Opens with the given options plus O_DIRECTORY.
    ZELK_EXPORT static io::Result<Dir> open_with(const Path& p, const OpenOptions& opts);
    // Opens `name` relative to this directory for reading.
    ZELK_EXPORT io::Result<File> open_file(const Path& name) const;
    ZELK_EXPORT io::Result<File> open_file_with(const Path& name, const OpenOptions& opts) const;
    os::fd::RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
    static Dir from_raw_fd(os::fd::RawFd fd, SourceLocation loc = SourceLocation::current()) {
        return Dir(sys::fd::unix::FileDesc::from_raw_fd(fd, loc));
    }

private:
    explicit Dir(sys::fd::unix::FileDesc fd) : fd_(::std::move(fd)) {}
    sys::fd::unix::FileDesc fd_;
};
// Dir { fd: 3, path: "/tmp", read: true, write: false }
ZELK_EXPORT core::fmt::Result fmt_debug(const Dir& d, core::fmt::Formatter& f);

// ---- whole files ----

// The whole file, in one allocation sized from it.
ZELK_EXPORT io::Result<Vec<u8>> read(const Path& p);
// The whole file as text; "stream did not contain valid UTF-8" otherwise.
ZELK_EXPORT io::Result<String> read_to_string(const Path& p);
// Creates or truncates the file and writes all of `contents`.
ZELK_EXPORT io::Result<void> write(const Path& p, Slice<const u8> contents);
inline io::Result<void> write(const Path& p, Slice<u8> contents) {
    return write(p, Slice<const u8>{contents.ptr, contents.len});
}
inline io::Result<void> write(const Path& p, Str contents) {
    return write(p, Slice<const u8>{contents.bytes(), contents.len});
}

// ---- names ----

ZELK_EXPORT io::Result<Metadata> metadata(const Path& p);
// Of a symbolic link itself rather than its target.
ZELK_EXPORT io::Result<Metadata> symlink_metadata(const Path& p);
// True when the path names something (following links); false when it does
// not exist; other failures (a permission, a file where a directory should
// be) are errors.
ZELK_EXPORT io::Result<bool> exists(const Path& p);
ZELK_EXPORT io::Result<ReadDir> read_dir(const Path& p);
ZELK_EXPORT io::Result<void> create_dir(const Path& p);
ZELK_EXPORT io::Result<void> create_dir_all(const Path& p);
ZELK_EXPORT io::Result<void> remove_dir(const Path& p);
// Removes a directory and everything below it, never following a symbolic
// link (a link to a directory is removed, not its target).
ZELK_EXPORT io::Result<void> remove_dir_all(const Path& p);
ZELK_EXPORT io::Result<void> remove_file(const Path& p);
ZELK_EXPORT io::Result<void> rename(const Path& from, const Path& to);
// Copies the contents and the permissions; the byte count. Copying a file
// onto itself fails and leaves it untouched.
ZELK_EXPORT io::Result<u64> copy(const Path& from, const Path& to);
// A new name for `target`; a symbolic link as target is not followed.
ZELK_EXPORT io::Result<void> hard_link(const Path& target, const Path& link);
ZELK_EXPORT io::Result<PathBuf> read_link(const Path& p);
// The absolute path with every link resolved.
ZELK_EXPORT io::Result<PathBuf> canonicalize(const Path& p);
ZELK_EXPORT io::Result<void> set_permissions(const Path& p, Permissions perm);
// Of a symbolic link itself: the kernel refuses that for links
// (EOPNOTSUPP), and changes other files as `set_permissions` does.
ZELK_EXPORT io::Result<void> set_permissions_nofollow(const Path& p, Permissions perm);
ZELK_EXPORT io::Result<void> set_times(const Path& p, const FileTimes& t);
ZELK_EXPORT io::Result<void> set_times_nofollow(const Path& p, const FileTimes& t);

}  // namespace zelk::std::fs

namespace zelk::std::os::unix::fs {
// `link` becomes a symbolic link to `target`.
ZELK_EXPORT std::io::Result<void> symlink(const path::Path& target, const path::Path& link);
ZELK_EXPORT std::io::Result<void> chown(const path::Path& p, Option<u32> uid, Option<u32> gid);
ZELK_EXPORT std::io::Result<void> lchown(const path::Path& p, Option<u32> uid, Option<u32> gid);
ZELK_EXPORT std::io::Result<void> fchown(i32 fd, Option<u32> uid, Option<u32> gid);
ZELK_EXPORT std::io::Result<void> chroot(const path::Path& p);
ZELK_EXPORT std::io::Result<void> mkfifo(const path::Path& p, u32 mode);
}  // namespace zelk::std::os::unix::fs
