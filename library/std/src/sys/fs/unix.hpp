// Files, metadata and directories over the C library: open(2) with the
// option rules, statx with its stat fallback, directory streams, recursive
// creation and removal, and the whole-file copy.
#pragma once

#include <atomic>

#include "alloc/src/ffi/c_str.hpp"
#include "alloc/src/sync.hpp"
#include "core/src/ffi/c_str.hpp"
#include "std/src/ffi/os_str.hpp"
#include "std/src/io/mod.hpp"
#include "std/src/path.hpp"
#include "std/src/sys/fd/unix.hpp"
#include "std/src/time.hpp"

namespace zelk::std::sys::fs::unix {

// The I/O layer, not the platform's `sys::io`.
namespace io = ::zelk::std::io;
using core::ffi::CStr;
using fd::unix::FileDesc;
using ffi::os_str::OsStr;
using ffi::os_str::OsString;
using path::Path;
using path::PathBuf;

// ---- modes, types and permissions ----

inline constexpr u32 S_IFMT = 0170000;
inline constexpr u32 S_IFIFO = 0010000;
inline constexpr u32 S_IFCHR = 0020000;
inline constexpr u32 S_IFDIR = 0040000;
inline constexpr u32 S_IFBLK = 0060000;
inline constexpr u32 S_IFREG = 0100000;
inline constexpr u32 S_IFLNK = 0120000;
inline constexpr u32 S_IFSOCK = 0140000;

// A mode printed as "0o100644 (-rw-r--r--)": the octal value, then for the
// common file types their letter and the nine permission letters.
struct Mode {
    u32 mode;
};
ZELK_EXPORT core::fmt::Result fmt_debug(const Mode& m, core::fmt::Formatter& f);

// The file-type bits of a mode.
class FileType {
public:
    constexpr explicit FileType(u32 mode) : mode_(mode & S_IFMT) {}
    constexpr bool is(u32 type) const { return mode_ == type; }
    constexpr bool is_dir() const { return is(S_IFDIR); }
    constexpr bool is_file() const { return is(S_IFREG); }
    constexpr bool is_symlink() const { return is(S_IFLNK); }
    constexpr u32 mode() const { return mode_; }
    friend constexpr bool operator==(FileType, FileType) = default;

private:
    u32 mode_;
};
// FileType { mode: 0o040000 (d---------) }
ZELK_EXPORT core::fmt::Result fmt_debug(const FileType& t, core::fmt::Formatter& f);

class FilePermissions {
public:
    constexpr explicit FilePermissions(u32 mode) : mode_(mode) {}
    constexpr u32 mode() const { return mode_; }
    constexpr bool readonly() const { return (mode_ & 0222) == 0; }
    constexpr void set_readonly(bool ro) {
        if (ro)
            mode_ &= ~u32{0222};
        else
            mode_ |= 0222;
    }
    friend constexpr bool operator==(FilePermissions, FilePermissions) = default;

private:
    u32 mode_;
};
// FilePermissions { mode: 0o100644 (-rw-r--r--) }
ZELK_EXPORT core::fmt::Result fmt_debug(const FilePermissions& p, core::fmt::Formatter& f);

// ---- metadata ----

struct StatxExtra {
    u32 stx_mask;
    i64 btime_sec;
    u32 btime_nsec;
};

// A stat64 record, with the statx extras when it came from statx.
struct FileAttr {
    u64 dev = 0;
    u64 ino = 0;
    u32 mode = 0;
    u64 nlink = 0;
    u32 uid = 0;
    u32 gid = 0;
    u64 rdev = 0;
    i64 size = 0;
    i64 blksize = 0;
    i64 blocks = 0;
    i64 atime = 0, atime_nsec = 0;
    i64 mtime = 0, mtime_nsec = 0;
    i64 ctime = 0, ctime_nsec = 0;
    Option<StatxExtra> statx_extra;

    u64 size_u64() const { return static_cast<u64>(size); }
    FileType file_type() const { return FileType(mode); }
    FilePermissions perm() const { return FilePermissions(mode); }
    // "invalid timestamp" when the nanoseconds are out of range.
    ZELK_EXPORT io::Result<time::SystemTime> modified() const;
    ZELK_EXPORT io::Result<time::SystemTime> accessed() const;
    ZELK_EXPORT io::Result<time::SystemTime> created() const;
};

// 0 not yet known, 1 statx works, 2 statx is unavailable.
ZELK_EXPORT extern constinit ::std::atomic<u8> STATX_STATE;

// statx(dirfd, path, flags) with its probe; None when statx is unavailable
// and the caller must use the stat family.
ZELK_EXPORT Option<io::Result<FileAttr>> try_statx(i32 dirfd, const char* path, i32 flags);

ZELK_EXPORT io::Result<FileAttr> stat(const Path& p);
ZELK_EXPORT io::Result<FileAttr> lstat(const Path& p);
ZELK_EXPORT io::Result<FileAttr> fstat(i32 fd);

// ---- opening ----

class OpenOptions {
public:
    // Nothing set; mode 0o666.
    OpenOptions() = default;
    void read(bool v) { read_ = v; }
    void write(bool v) { write_ = v; }
    void append(bool v) { append_ = v; }
    void truncate(bool v) { truncate_ = v; }
    void create(bool v) { create_ = v; }
    void create_new(bool v) { create_new_ = v; }
    void custom_flags(i32 flags) { custom_flags_ = flags; }
    void mode(u32 mode) { mode_ = mode; }

    // open(2)'s access and creation flags, or the InvalidInput error for a
    // combination that cannot be opened.
    ZELK_EXPORT io::Result<i32> get_access_mode() const;
    ZELK_EXPORT io::Result<i32> get_creation_mode() const;
    // All of open(2)'s flags, O_CLOEXEC included.
    ZELK_EXPORT io::Result<i32> flags() const;

    i32 custom_flags_value() const { return custom_flags_; }
    u32 mode_value() const { return mode_; }
    bool read_value() const { return read_; }
    bool write_value() const { return write_; }
    bool append_value() const { return append_; }
    bool truncate_value() const { return truncate_; }
    bool create_value() const { return create_; }
    bool create_new_value() const { return create_new_; }

private:
    i32 custom_flags_ = 0;
    u32 mode_ = 0666;
    bool read_ = false;
    bool write_ = false;
    bool append_ = false;
    bool truncate_ = false;
    bool create_ = false;
    bool create_new_ = false;
};

// OpenOptions { read: true, ..., mode: 0o000666 }
ZELK_EXPORT core::fmt::Result fmt_debug(const OpenOptions& o, core::fmt::Formatter& f);

// Accessed then modified; an absent time is left unchanged.
struct FileTimes {
    Option<time::SystemTime> accessed;
    Option<time::SystemTime> modified;
};

enum class SeekWhence : u8 { Start, End, Current };
struct SeekFrom {
    SeekWhence whence;
    i64 offset;  // unsigned from the start
    static SeekFrom start(u64 n) { return {SeekWhence::Start, static_cast<i64>(n)}; }
    static SeekFrom end(i64 n) { return {SeekWhence::End, n}; }
    static SeekFrom current(i64 n) { return {SeekWhence::Current, n}; }
};

// Either a failure with its OS error, or a lock held elsewhere.
class TryLockError {
public:
    static TryLockError would_block() { return TryLockError(None); }
    static TryLockError error(io::Error e) { return TryLockError(Some(::std::move(e))); }
    bool is_would_block() const { return error_.is_none(); }
    const Option<io::Error>& io_error() const { return error_; }

private:
    explicit TryLockError(Option<io::Error> e) : error_(::std::move(e)) {}
    Option<io::Error> error_;
};
ZELK_EXPORT core::fmt::Result fmt_display(const TryLockError& e, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const TryLockError& e, core::fmt::Formatter& f);

class File {
public:
    explicit File(FileDesc fd) : fd_(::std::move(fd)) {}
    ZELK_EXPORT static io::Result<File> open(const Path& p, const OpenOptions& opts);
    ZELK_EXPORT static io::Result<File> open_c(CStr path, const OpenOptions& opts);
    // openat(dirfd, name) with the same rules.
    ZELK_EXPORT static io::Result<File> open_at(i32 dirfd, const Path& name,
                                                const OpenOptions& opts);

    const FileDesc& as_inner() const { return fd_; }
    FileDesc& as_inner_mut() { return fd_; }
    FileDesc into_inner() && { return ::std::move(fd_); }
    i32 as_raw_fd() const { return fd_.as_raw_fd(); }

    io::Result<usize> read(Slice<u8> buf) { return fd_.read(buf); }
    io::Result<void> read_buf(io::BorrowedBuf& buf) { return fd_.read_buf(buf); }
    io::Result<usize> read_vectored(Slice<const io::IoSliceMut> bufs) {
        return fd_.read_vectored(bufs);
    }
    io::Result<usize> write(Slice<const u8> buf) { return fd_.write(buf); }
    io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs) {
        return fd_.write_vectored(bufs);
    }
    io::Result<void> flush() { return Ok(); }
    io::Result<usize> read_at(Slice<u8> buf, u64 off) { return fd_.read_at(buf, off); }
    io::Result<usize> write_at(Slice<const u8> buf, u64 off) { return fd_.write_at(buf, off); }

    ZELK_EXPORT io::Result<u64> seek(SeekFrom pos);
    ZELK_EXPORT io::Result<u64> stream_position();
    ZELK_EXPORT io::Result<u64> stream_len();
    ZELK_EXPORT io::Result<void> set_len(u64 size);
    ZELK_EXPORT io::Result<void> sync_all();
    ZELK_EXPORT io::Result<void> sync_data();
    ZELK_EXPORT io::Result<void> set_permissions(FilePermissions perm);
    ZELK_EXPORT io::Result<void> set_times(const FileTimes& times);
    ZELK_EXPORT io::Result<FileAttr> file_attr() const;
    ZELK_EXPORT io::Result<File> duplicate() const;
    ZELK_EXPORT io::Result<void> lock();
    ZELK_EXPORT io::Result<void> lock_shared();
    ZELK_EXPORT Result<void, TryLockError> try_lock();
    ZELK_EXPORT Result<void, TryLockError> try_lock_shared();
    ZELK_EXPORT io::Result<void> unlock();

    // Bytes from the position to the end, from the size and the position;
    // None when either cannot be read.
    ZELK_EXPORT Option<usize> buffer_capacity_required();
    // The reader interface's whole-stream reads, sized from the file.
    ZELK_EXPORT io::Result<usize> read_to_end(Vec<u8>& buf);
    ZELK_EXPORT io::Result<usize> read_to_string(String& buf);

private:
    FileDesc fd_;
};
// File { fd: 3, path: "/tmp/x", read: true, write: false }; `name` is the
// struct's name ("File", or "Dir" for a directory handle).
ZELK_EXPORT core::fmt::Result debug_file(Str name, i32 fd, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const File& file, core::fmt::Formatter& f);

// ---- directories ----

// A directory stream and the path it was opened with.
struct InnerReadDir {
    void* dirp;  // DIR*
    PathBuf root;
    InnerReadDir(void* d, PathBuf r) : dirp(d), root(::std::move(r)) {}
    InnerReadDir(InnerReadDir&&) = delete;
    // Closes the stream; a failure other than EINTR panics.
    ZELK_EXPORT ~InnerReadDir() noexcept(false);
};

class DirEntry {
public:
    DirEntry(::zelk::alloc::sync::Arc<InnerReadDir> dir, ::zelk::alloc::ffi::CString name, u64 ino,
             u8 d_type)
        : dir_(::std::move(dir)), name_(::std::move(name)), ino_(ino), d_type_(d_type) {}

    ZELK_EXPORT PathBuf path() const;
    OsString file_name() const { return OsString::from(file_name_os()); }
    OsStr file_name_os() const { return OsStr::from_encoded_bytes_unchecked(name_.as_bytes()); }
    CStr name_cstr() const { return name_.as_c_str(); }
    u64 ino() const { return ino_; }
    u8 d_type() const { return d_type_; }
    ZELK_EXPORT io::Result<FileAttr> metadata() const;
    ZELK_EXPORT io::Result<FileType> file_type() const;

private:
    ::zelk::alloc::sync::Arc<InnerReadDir> dir_;
    ::zelk::alloc::ffi::CString name_;
    u64 ino_;
    u8 d_type_;
};
// DirEntry("/tmp/x/name")
ZELK_EXPORT core::fmt::Result fmt_debug(const DirEntry& e, core::fmt::Formatter& f);

class ReadDir {
public:
    explicit ReadDir(::zelk::alloc::sync::Arc<InnerReadDir> inner) : inner_(::std::move(inner)) {}
    // The next entry, an error of the stream, or nothing at its end. "." and
    // ".." are skipped.
    ZELK_EXPORT Option<io::Result<DirEntry>> next();
    const Path root() const { return inner_->root.as_path(); }

private:
    ::zelk::alloc::sync::Arc<InnerReadDir> inner_;
    bool end_of_stream_ = false;
};
// The debug form of the root path.
ZELK_EXPORT core::fmt::Result fmt_debug(const ReadDir& r, core::fmt::Formatter& f);

ZELK_EXPORT io::Result<ReadDir> readdir(const Path& p);

class DirBuilder {
public:
    DirBuilder() = default;
    void set_mode(u32 mode) { mode_ = mode; }
    void recursive(bool r) { recursive_ = r; }
    ZELK_EXPORT io::Result<void> mkdir(const Path& p) const;
    ZELK_EXPORT io::Result<void> create(const Path& p) const;
    u32 mode() const { return mode_; }

private:
    u32 mode_ = 0777;
    bool recursive_ = false;
};
ZELK_EXPORT core::fmt::Result fmt_debug(const DirBuilder& b, core::fmt::Formatter& f);

// ---- name operations ----

ZELK_EXPORT io::Result<void> unlink(const Path& p);
ZELK_EXPORT io::Result<void> rmdir(const Path& p);
ZELK_EXPORT io::Result<void> rename(const Path& from, const Path& to);
ZELK_EXPORT io::Result<void> link(const Path& target, const Path& link);
ZELK_EXPORT io::Result<void> symlink(const Path& target, const Path& link);
ZELK_EXPORT io::Result<void> set_perm(const Path& p, FilePermissions perm);
// The permissions of `p` itself when it is a symbolic link: Linux does not
// let a link's mode change, so that is the kernel's EOPNOTSUPP.
ZELK_EXPORT io::Result<void> set_perm_nofollow(const Path& p, FilePermissions perm);
ZELK_EXPORT io::Result<void> set_times(const Path& p, const FileTimes& times);
ZELK_EXPORT io::Result<void> set_times_nofollow(const Path& p, const FileTimes& times);
ZELK_EXPORT io::Result<void> chown(const Path& p, u32 uid, u32 gid);
ZELK_EXPORT io::Result<void> lchown(const Path& p, u32 uid, u32 gid);
ZELK_EXPORT io::Result<void> fchown(i32 fd, u32 uid, u32 gid);
ZELK_EXPORT io::Result<void> chroot(const Path& p);
ZELK_EXPORT io::Result<void> mkfifo(const Path& p, u32 mode);
ZELK_EXPORT io::Result<PathBuf> readlink(const Path& p);
ZELK_EXPORT io::Result<PathBuf> canonicalize(const Path& p);
ZELK_EXPORT io::Result<bool> exists(const Path& p);
ZELK_EXPORT io::Result<void> remove_dir_all(const Path& p);
// The whole-file copy; the count of bytes copied.
ZELK_EXPORT io::Result<u64> copy(const Path& from, const Path& to);

}  // namespace zelk::std::sys::fs::unix
