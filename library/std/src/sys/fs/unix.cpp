/*
 * Implements files, directories, links and metadata on Linux system calls. Paths pass through
 * with_path, which makes a C string of them before the call, and results come back through cvt or
 * a direct check that turns -1 into the error in errno. Metadata is asked of statx first;
 * STATX_STATE remembers for the whole process whether that works, and stat, lstat, fstat and
 * DirEntry fall back to the older calls when it does not. Directory entries share ownership of
 * their open stream, and the recursive removal and copy routines are built from the same pieces.
 */
#include "std/src/sys/fs/unix.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "std/src/sys/helpers/small_c_string.hpp"
#include "std/src/sys/io/kernel_copy/linux.hpp"
#include "std/src/sys/pal/unix/cvt.hpp"

// GCC's sanitizer build follows the error side of results holding records
// and entries into their fields, and warns that they may be uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace zelk::std::sys::fs::unix {

namespace {

using io::Error;
namespace ce = io::error::const_error;

// errno has to be intact when this runs, so nothing may come between the system call and cvt. The
// value of a success is dropped; callers that need it, such as readlink, check for -1 themselves.
io::Result<void> cvt(int r) {
    if (r == -1) return Err(Error::last_os_error());
    return Ok();
}

using pal::unix::cvt_r;

template <class F>
auto with_path(const Path& p, F&& f) {
    // f does all its work on the C string before it returns; a pointer to it is not to be kept. A
    // path with an inner NUL gives an error and f is not run.
    return run_with_cstr(p.as_bytes(), static_cast<F&&>(f));
}

// Used when statx is unavailable. statx_extra stays unset here, which is how created() learns that
// there is no birth time to report.
FileAttr from_stat(const struct stat& st) {
    FileAttr a;
    a.dev = st.st_dev;
    a.ino = st.st_ino;
    a.mode = st.st_mode;
    a.nlink = st.st_nlink;
    a.uid = st.st_uid;
    a.gid = st.st_gid;
    a.rdev = st.st_rdev;
    a.size = st.st_size;
    a.blksize = st.st_blksize;
    a.blocks = st.st_blocks;
    a.atime = st.st_atim.tv_sec;
    a.atime_nsec = st.st_atim.tv_nsec;
    a.mtime = st.st_mtim.tv_sec;
    a.mtime_nsec = st.st_mtim.tv_nsec;
    a.ctime = st.st_ctim.tv_sec;
    a.ctime_nsec = st.st_ctim.tv_nsec;
    return a;
}

io::Result<time::SystemTime> system_time(i64 sec, i64 nsec) {
    // The nanoseconds go to new_unchecked, so the range is tested here: 999,999,999 passes, while
    // 1,000,000,000 and -1 give the error.
    if (nsec < 0 || nsec >= 1'000'000'000)
        return Err(Error::from_static_message(ce::INVALID_TIMESTAMP));
    return Ok(time::SystemTime::from_timespec(
        time::sys_time::Timespec::new_unchecked(sec, static_cast<u32>(nsec))));
}

}  // namespace

// ---- modes ----

core::fmt::Result fmt_debug(const Mode& m, core::fmt::Formatter& f) {
    // Mode 0100644 prints as 0o100644 (-rw-r--r--). A type outside the switch, such as a socket,
    // gets the octal number alone.
    u32 mode = m.mode;
    char type = 0;
    switch (mode & TYPE_MASK) {
        case TYPE_FIFO:
            type = 'p';
            break;
        case TYPE_CHR:
            type = 'c';
            break;
        case TYPE_DIR:
            type = 'd';
            break;
        case TYPE_BLK:
            type = 'b';
            break;
        case TYPE_REG:
            type = '-';
            break;
        case TYPE_LNK:
            type = 'l';
            break;
        default:
            break;
    }
    if (f.write_fmt(core::fmt::format_args<"0o{:06o}">(mode)).is_err()) return core::fmt::ERR;
    if (type == 0) return core::fmt::OK;
    // Slots 0 and 1 hold the blank and bracket, 2 the type, 3 to 11 the three triples and 12 the
    // closing bracket. s has no terminating NUL and is written by its size.
    char s[13] = {' ', '(', type};
    auto triple = [&](usize at, u32 r, u32 w, u32 x, u32 special, char set, char unset) {
        s[at] = (mode & r) ? 'r' : '-';
        s[at + 1] = (mode & w) ? 'w' : '-';
        bool exec = (mode & x) != 0;
        // A special bit shares the slot of the execute bit: 04755 gives rws for the owner, 04644
        // gives rwS, the capital showing that execute is missing.
        if (mode & special)
            s[at + 2] = exec ? set : unset;
        else
            s[at + 2] = exec ? 'x' : '-';
    };
    triple(3, 0400, 0200, 0100, 04000, 's', 'S');
    triple(6, 040, 020, 010, 02000, 's', 'S');
    // The sticky bit shows only on directories.
    triple(9, 04, 02, 01, type == 'd' ? 01000 : 0, 't', 'T');
    s[12] = ')';
    return f.write_str(Str(s, sizeof s));
}

core::fmt::Result fmt_debug(const FileType& t, core::fmt::Formatter& f) {
    Mode m{t.mode()};
    return f.debug_struct_field1_finish("FileType", "mode", core::fmt::DebugRef::of(m));
}

core::fmt::Result fmt_debug(const FilePermissions& p, core::fmt::Formatter& f) {
    Mode m{p.mode()};
    return f.debug_struct_field1_finish("FilePermissions", "mode", core::fmt::DebugRef::of(m));
}

// ---- metadata ----

io::Result<time::SystemTime> FileAttr::modified() const { return system_time(mtime, mtime_nsec); }
io::Result<time::SystemTime> FileAttr::accessed() const { return system_time(atime, atime_nsec); }
io::Result<time::SystemTime> FileAttr::created() const {
    // Two different failures: without statx the birth time cannot be asked for, while with it the
    // file system may leave STATX_BTIME out of the returned mask.
    if (statx_extra.is_none())
        return Err(Error::from_static_message(ce::CREATED_UNAVAILABLE_PLATFORM));
    if ((statx_extra->stx_mask & STATX_BTIME) == 0)
        return Err(Error::from_static_message(ce::CREATED_UNAVAILABLE_FS));
    return system_time(statx_extra->btime_sec, statx_extra->btime_nsec);
}

// Process-wide answer to whether statx works, 0 meaning not yet known. Relaxed order is enough
// since no other data is published through it, and threads that race merely find out for
// themselves.
constinit ::std::atomic<u8> STATX_STATE{0};

namespace {
enum : u8 { STATX_UNKNOWN = 0, STATX_PRESENT = 1, STATX_UNAVAILABLE = 2 };
}  // namespace

// Gives none when the caller must use the older call; a Some holds the real outcome, success or
// error.
Option<io::Result<FileAttr>> try_statx(i32 dirfd, const char* path, i32 flags) {
    u8 state = STATX_STATE.load(::std::memory_order_relaxed);
    if (state == STATX_UNAVAILABLE) return None;
    struct statx buf;
    __builtin_memset(&buf, 0, sizeof buf);
    if (::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &buf) == -1) {
        // The error is saved before the probe below, which overwrites errno.
        Error e = Error::last_os_error();
        if (state == STATX_PRESENT) return Some(io::Result<FileAttr>(Err(::std::move(e))));
        // A failure here may mean statx itself is missing or filtered: a
        // probe with a null buffer answers EFAULT only where statx works.
        // Through a pointer: the C library's declaration forbids the nulls.
        int (*statx_fn)(int, const char*, int, unsigned, struct statx*) = ::statx;
        int probe = statx_fn(0, nullptr, 0, STATX_BASIC_STATS | STATX_BTIME, nullptr);
        // EFAULT proves that statx got as far as using the pointers, so the first failure was
        // genuine, for instance a missing file, and is reported as it was.
        if (probe == -1 && errno == EFAULT) {
            STATX_STATE.store(STATX_PRESENT, ::std::memory_order_relaxed);
            return Some(io::Result<FileAttr>(Err(::std::move(e))));
        }
        STATX_STATE.store(STATX_UNAVAILABLE, ::std::memory_order_relaxed);
        return None;
    }
    if (state == STATX_UNKNOWN) STATX_STATE.store(STATX_PRESENT, ::std::memory_order_relaxed);
    FileAttr a;
    // statx splits device numbers into major and minor; makedev joins them into the form that
    // st_dev has, so values from either route compare equal.
    a.dev = makedev(buf.stx_dev_major, buf.stx_dev_minor);
    a.ino = buf.stx_ino;
    a.nlink = buf.stx_nlink;
    a.mode = buf.stx_mode;
    a.uid = buf.stx_uid;
    a.gid = buf.stx_gid;
    a.rdev = makedev(buf.stx_rdev_major, buf.stx_rdev_minor);
    a.size = static_cast<i64>(buf.stx_size);
    a.blksize = buf.stx_blksize;
    a.blocks = static_cast<i64>(buf.stx_blocks);
    a.atime = buf.stx_atime.tv_sec;
    a.atime_nsec = buf.stx_atime.tv_nsec;
    a.mtime = buf.stx_mtime.tv_sec;
    a.mtime_nsec = buf.stx_mtime.tv_nsec;
    a.ctime = buf.stx_ctime.tv_sec;
    a.ctime_nsec = buf.stx_ctime.tv_nsec;
    a.statx_extra = Some(StatxExtra{buf.stx_mask, buf.stx_btime.tv_sec, buf.stx_btime.tv_nsec});
    return Some(io::Result<FileAttr>(Ok(::std::move(a))));
}

namespace {
template <class Fallback>
io::Result<FileAttr> statx_or(int dirfd, const char* path, int flags, Fallback fallback) {
    auto r = try_statx(dirfd, path, flags);
    if (r.is_some()) return ::std::move(*r);
    struct stat st;
    if (fallback(&st) == -1) return Err(Error::last_os_error());
    return Ok(from_stat(st));
}
}  // namespace

io::Result<FileAttr> stat(const Path& p) {
    return with_path(p, [](CStr c) {
        return statx_or(AT_FDCWD, c.as_ptr(), 0,
                        [&](struct stat* st) { return ::stat(c.as_ptr(), st); });
    });
}
io::Result<FileAttr> lstat(const Path& p) {
    return with_path(p, [](CStr c) {
        return statx_or(AT_FDCWD, c.as_ptr(), AT_SYMLINK_NOFOLLOW,
                        [&](struct stat* st) { return ::lstat(c.as_ptr(), st); });
    });
}
io::Result<FileAttr> fstat(i32 fd) {
    // With AT_EMPTY_PATH the empty name makes statx describe fd itself.
    return statx_or(fd, "", AT_EMPTY_PATH, [fd](struct stat* st) { return ::fstat(fd, st); });
}

// ---- opening ----

io::Result<i32> OpenOptions::get_access_mode() const {
    // append takes precedence over write: read with append gives O_RDWR | O_APPEND whether or not
    // write is set. Reaching the errors below means that none of read, write and append was
    // chosen.
    if (!append_) {
        if (read_ && !write_) return Ok(O_RDONLY);
        if (!read_ && write_) return Ok(O_WRONLY);
        if (read_ && write_) return Ok(O_RDWR);
    } else {
        return Ok(read_ ? (O_RDWR | O_APPEND) : (O_WRONLY | O_APPEND));
    }
    if (truncate_ || create_ || create_new_)
        return Err(Error::new_(io::ErrorKind::InvalidInput,
                               "creating or truncating a file requires write or append access"));
    return Err(Error::new_(io::ErrorKind::InvalidInput,
                           "must specify at least one of read, write, or append access"));
}

io::Result<i32> OpenOptions::get_creation_mode() const {
    if (!write_ && !append_) {
        if (truncate_ || create_ || create_new_)
            return Err(
                Error::new_(io::ErrorKind::InvalidInput,
                            "creating or truncating a file requires write or append access"));
    } else if (append_) {
        // Truncating contradicts appending, but create_new lets the pair through, since a new file
        // has nothing to truncate.
        if (truncate_ && !create_new_)
            return Err(
                Error::new_(io::ErrorKind::InvalidInput,
                            "creating or truncating a file requires write or append access"));
    }
    // create_new wins over create and truncate: O_EXCL makes the open fail when the name exists, a
    // check and creation in one step.
    if (create_new_) return Ok(O_CREAT | O_EXCL);
    return Ok((create_ ? O_CREAT : 0) | (truncate_ ? O_TRUNC : 0));
}

io::Result<i32> OpenOptions::flags() const {
    auto access = get_access_mode();
    if (access.is_err()) return Err(::std::move(access.error()));
    auto creation = get_creation_mode();
    if (creation.is_err()) return Err(::std::move(creation.error()));
    // O_ACCMODE is masked out of the custom flags so that they cannot alter the access mode;
    // O_CLOEXEC is added whatever the options say.
    return Ok(access.value() | creation.value() | (custom_flags_ & ~O_ACCMODE) | O_CLOEXEC);
}

core::fmt::Result fmt_debug(const OpenOptions& o, core::fmt::Formatter& f) {
    Mode mode{o.mode_value()};
    return f.debug_struct("OpenOptions")
        .field("read", o.read_value())
        .field("write", o.write_value())
        .field("append", o.append_value())
        .field("truncate", o.truncate_value())
        .field("create", o.create_value())
        .field("create_new", o.create_new_value())
        .field("custom_flags", o.custom_flags_value())
        .field("mode", mode)
        .finish();
}

io::Result<File> File::open(const Path& p, const OpenOptions& opts) {
    return with_path(p, [&opts](CStr c) { return open_c(c, opts); });
}

io::Result<File> File::open_c(CStr path, const OpenOptions& opts) {
    auto flags = opts.flags();
    if (flags.is_err()) return Err(::std::move(flags.error()));
    int fd = cvt_r([&] { return ::open64(path.as_ptr(), flags.value(), opts.mode_value()); });
    if (fd == -1) return Err(Error::last_os_error());
    return Ok(File(FileDesc::from_raw_fd(fd)));
}

io::Result<File> File::open_at(i32 dirfd, const Path& name, const OpenOptions& opts) {
    auto flags = opts.flags();
    if (flags.is_err()) return Err(::std::move(flags.error()));
    return with_path(name, [&](CStr c) -> io::Result<File> {
        int fd =
            cvt_r([&] { return ::openat64(dirfd, c.as_ptr(), flags.value(), opts.mode_value()); });
        if (fd == -1) return Err(Error::last_os_error());
        return Ok(File(FileDesc::from_raw_fd(fd)));
    });
}

io::Result<u64> File::seek(SeekFrom pos) {
    int whence = pos.whence == SeekWhence::Start ? SEEK_SET
                 : pos.whence == SeekWhence::End ? SEEK_END
                                                 : SEEK_CUR;
    off64_t n = ::lseek64(as_raw_fd(), pos.offset, whence);
    if (n == -1) return Err(Error::last_os_error());
    return Ok(static_cast<u64>(n));
}

io::Result<u64> File::stream_position() { return seek(SeekFrom::current(0)); }

io::Result<u64> File::stream_len() {
    auto attr = file_attr();
    // A failed file_attr goes the same way as size 0: both are settled by seeking.
    if (attr.is_ok() && attr.value().size != 0) return Ok(attr.value().size_u64());
    // Files in /proc and similar report 0: measure instead.
    auto cur = seek(SeekFrom::current(0));
    if (cur.is_err()) return cur;
    auto end = seek(SeekFrom::end(0));
    if (end.is_err()) return end;
    // The old position is restored after measuring; when it already was the end, that seek is
    // spared. Until then the offset shared with duplicates of the descriptor has moved.
    if (cur.value() != end.value()) {
        auto back = seek(SeekFrom::start(cur.value()));
        if (back.is_err()) return back;
    }
    return end;
}

io::Result<void> File::set_len(u64 size) {
    // off64_t is signed, so a larger size would turn negative in the cast below.
    if (size > static_cast<u64>(INT64_MAX))
        return Err(Error::new_(io::ErrorKind::InvalidInput,
                               "out of range integral type conversion attempted"));
    return cvt(cvt_r([&] { return ::ftruncate64(as_raw_fd(), static_cast<off64_t>(size)); }));
}

io::Result<void> File::sync_all() {
    return cvt(cvt_r([&] { return ::fsync(as_raw_fd()); }));
}
io::Result<void> File::sync_data() {
    return cvt(cvt_r([&] { return ::fdatasync(as_raw_fd()); }));
}
io::Result<void> File::set_permissions(FilePermissions perm) {
    return cvt(cvt_r([&] { return ::fchmod(as_raw_fd(), perm.mode()); }));
}

namespace {
// out[0] is the access time and out[1] the modification time, the order futimens and utimensat
// expect. A time that is not given becomes UTIME_OMIT, which leaves the file's value unchanged.
void to_timespecs(const FileTimes& t, struct timespec out[2]) {
    const Option<time::SystemTime>* both[2] = {&t.accessed, &t.modified};
    for (int i = 0; i < 2; ++i) {
        if (both[i]->is_some()) {
            const auto& ts = (*both[i])->as_timespec();
            out[i].tv_sec = ts.tv_sec;
            out[i].tv_nsec = ts.tv_nsec;
        } else {
            out[i].tv_sec = 0;
            out[i].tv_nsec = UTIME_OMIT;
        }
    }
}
}  // namespace

io::Result<void> File::set_times(const FileTimes& times) {
    struct timespec ts[2];
    to_timespecs(times, ts);
    return cvt(::futimens(as_raw_fd(), ts));
}

io::Result<FileAttr> File::file_attr() const { return fstat(as_raw_fd()); }

io::Result<File> File::duplicate() const {
    // The copy has its own descriptor but shares the file offset and status flags with the
    // original.
    auto d = fd_.duplicate();
    if (d.is_err()) return Err(::std::move(d.error()));
    return Ok(File(::std::move(d.value())));
}

// flock locks belong to the open file description: a File from duplicate shares the lock, while a
// second open of the same file competes for it.
io::Result<void> File::lock() { return cvt(::flock(as_raw_fd(), LOCK_EX)); }
io::Result<void> File::lock_shared() { return cvt(::flock(as_raw_fd(), LOCK_SH)); }
io::Result<void> File::unlock() { return cvt(::flock(as_raw_fd(), LOCK_UN)); }

namespace {
Result<void, TryLockError> try_flock(int fd, int op) {
    if (::flock(fd, op | LOCK_NB) == 0) return Ok();
    Error e = Error::last_os_error();
    if (e.kind() == io::ErrorKind::WouldBlock) return Err(TryLockError::would_block());
    return Err(TryLockError::error(::std::move(e)));
}
}  // namespace

Result<void, TryLockError> File::try_lock() { return try_flock(as_raw_fd(), LOCK_EX); }
Result<void, TryLockError> File::try_lock_shared() { return try_flock(as_raw_fd(), LOCK_SH); }

core::fmt::Result fmt_display(const TryLockError& e, core::fmt::Formatter& f) {
    return f.pad(e.is_would_block()
                     ? Str("lock acquisition failed because the operation would block")
                     : Str("lock acquisition failed due to I/O error"));
}
core::fmt::Result fmt_debug(const TryLockError& e, core::fmt::Formatter& f) {
    if (e.is_would_block()) return core::fmt::fmt_debug(Str("WouldBlock"), f);
    return io::error::fmt_debug(*e.io_error(), f);
}

Option<usize> File::buffer_capacity_required() {
    auto attr = file_attr();
    if (attr.is_err()) return None;
    off64_t pos = ::lseek64(as_raw_fd(), 0, SEEK_CUR);
    if (pos == -1) return None;
    u64 size = attr.value().size_u64();
    u64 p = static_cast<u64>(pos);
    // With size 100 and position 30 the hint is 70; a position beyond the end gives 0 instead of
    // wrapping round.
    return Some(static_cast<usize>(size > p ? size - p : 0));
}

io::Result<usize> File::read_to_end(Vec<u8>& buf) {
    Option<usize> hint = buffer_capacity_required();
    if (hint.is_some() && buf.try_reserve(*hint).is_err())
        return Err(Error::from_static_message(ce::READ_BUFFER_ALLOC));
    return io::default_read_to_end(*this, buf, hint);
}

io::Result<usize> File::read_to_string(String& buf) {
    Option<usize> hint = buffer_capacity_required();
    if (hint.is_some() && buf.try_reserve(*hint).is_err())
        return Err(Error::from_static_message(ce::READ_BUFFER_ALLOC));
    return io::default_read_to_string(*this, buf, hint);
}

core::fmt::Result debug_file(Str name, i32 fd, core::fmt::Formatter& f) {
    auto b = f.debug_struct(name);
    b.field("fd", fd);
    // "/proc/self/fd/" takes 14 bytes and an i32 at most 11, so with the NUL 26 of the 32 are
    // used; write_str relies on this and does not check.
    char link[32];
    auto n = core::fmt::format_args<"/proc/self/fd/{}">(fd);
    struct Buf {
        char* p;
        usize len;
        core::fmt::Result write_str(Str s) {
            __builtin_memcpy(p + len, s.ptr, s.len);
            len += s.len;
            return core::fmt::OK;
        }
    } out{link, 0};
    (void)core::fmt::write(out, n);
    link[out.len] = 0;
    auto target = readlink(Path::new_(OsStr::from_encoded_bytes_unchecked(
        Slice<const u8>{reinterpret_cast<const u8*>(link), out.len})));
    if (target.is_ok()) b.field("path", target.value());
    int mode = ::fcntl(fd, F_GETFL);
    if (mode != -1) {
        switch (mode & O_ACCMODE) {
            case O_RDONLY:
                b.field("read", true).field("write", false);
                break;
            case O_WRONLY:
                b.field("read", false).field("write", true);
                break;
            case O_RDWR:
                b.field("read", true).field("write", true);
                break;
            default:
                break;
        }
    }
    return b.finish();
}

core::fmt::Result fmt_debug(const File& file, core::fmt::Formatter& f) {
    return debug_file("File", file.as_raw_fd(), f);
}

// ---- directories ----

InnerReadDir::~InnerReadDir() noexcept(false) {
    void* d = dirp;
    dirp = nullptr;
    if (d == nullptr) return;
    // dirp was cleared first, so a panic here leaves no pointer to a stream already given to
    // closedir. EINTR is tolerated, as on Linux the descriptor is closed all the same.
    if (::closedir(static_cast<DIR*>(d)) == -1 && errno != EINTR) {
        Error e = Error::last_os_error();
        core::panicking::panic_fmt(
            core::fmt::format_args<"unexpected error during closedir: {:?}">(e));
    }
}

namespace {
PathBuf path_from_bytes(Slice<const u8> b) {
    return PathBuf::from(OsString::from(OsStr::from_encoded_bytes_unchecked(b)));
}

// The next entry of a stream other than "." and "..": its name, inode and
// type; None at the end; the OS error of a failed read.
struct RawEntry {
    // Points into the stream's own buffer and may be overwritten or freed by a later readdir64 or
    // closedir, so it must be copied to be kept.
    const char* name;
    u64 ino;
    u8 d_type;
};
Option<io::Result<RawEntry>> next_raw(DIR* d) {
    for (;;) {
        // readdir64 returns null both at the end and on failure; clearing errno first is what
        // tells them apart.
        errno = 0;
        struct dirent64* e = ::readdir64(d);
        if (e == nullptr) {
            if (errno != 0) return Some(io::Result<RawEntry>(Err(Error::last_os_error())));
            return None;
        }
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        return Some(io::Result<RawEntry>(Ok(RawEntry{n, e->d_ino, e->d_type})));
    }
}
}  // namespace

EntryName::EntryName(const char* name) : len_(__builtin_strlen(name)) {
    // The + 1 copies the NUL too, so a name of INLINE - 1 bytes is the longest kept inline; a
    // longer one goes to the heap.
    if (len_ < INLINE)
        __builtin_memcpy(inline_, name, len_ + 1);
    else
        heap_ = Some(::zelk::alloc::ffi::CString::from(CStr::from_ptr(name)));
}

Option<io::Result<DirEntry>> ReadDir::next() {
    // Once the stream has ended or failed, no further read is tried, so a lasting error is
    // reported once rather than forever.
    if (end_of_stream_) return None;
    auto raw = next_raw(static_cast<DIR*>(inner_->dirp));
    if (raw.is_none()) {
        end_of_stream_ = true;
        return None;
    }
    if (raw->is_err()) {
        end_of_stream_ = true;
        return Some(io::Result<DirEntry>(Err(::std::move(raw->error()))));
    }
    const RawEntry& e = raw->value();
    // The entry is given a share of inner_, so the stream stays open for DirEntry::metadata() even
    // after this ReadDir is gone.
    return Some(io::Result<DirEntry>(Ok(DirEntry(inner_, e.name, e.ino, e.d_type))));
}

core::fmt::Result fmt_debug(const ReadDir& r, core::fmt::Formatter& f) {
    return path::fmt_debug(r.root(), f);
}

io::Result<ReadDir> readdir(const Path& p) {
    return with_path(p, [&p](CStr c) -> io::Result<ReadDir> {
        DIR* d = ::opendir(c.as_ptr());
        if (d == nullptr) return Err(Error::last_os_error());
        auto inner = ::zelk::alloc::sync::Arc<InnerReadDir>::make(d, p.to_path_buf());
        return Ok(ReadDir(::std::move(inner)));
    });
}

PathBuf DirEntry::path() const { return dir_->root.as_path().join(Path::new_(file_name_os())); }

io::Result<FileAttr> DirEntry::metadata() const {
    int dirfd = ::dirfd(static_cast<DIR*>(dir_->dirp));
    if (dirfd == -1) return Err(Error::last_os_error());
    const char* name = name_.as_ptr();
    return statx_or(dirfd, name, AT_SYMLINK_NOFOLLOW, [&](struct stat* st) {
        return ::fstatat(dirfd, name, st, AT_SYMLINK_NOFOLLOW);
    });
}

io::Result<FileType> DirEntry::file_type() const {
    switch (d_type_) {
        case DT_FIFO:
            return Ok(FileType(TYPE_FIFO));
        case DT_CHR:
            return Ok(FileType(TYPE_CHR));
        case DT_DIR:
            return Ok(FileType(TYPE_DIR));
        case DT_BLK:
            return Ok(FileType(TYPE_BLK));
        case DT_REG:
            return Ok(FileType(TYPE_REG));
        case DT_LNK:
            return Ok(FileType(TYPE_LNK));
        case DT_SOCK:
            return Ok(FileType(TYPE_SOCK));
        // DT_UNKNOWN, which some file systems report, lands here and costs a metadata call, which
        // does not follow a link.
        default: {
            auto m = metadata();
            if (m.is_err()) return Err(::std::move(m.error()));
            return Ok(m.value().file_type());
        }
    }
}

core::fmt::Result fmt_debug(const DirEntry& e, core::fmt::Formatter& f) {
    PathBuf p = e.path();
    return f.debug_tuple_field1_finish("DirEntry", core::fmt::DebugRef::of(p));
}

io::Result<void> DirBuilder::mkdir(const Path& p) const {
    return with_path(p, [this](CStr c) { return cvt(::mkdir(c.as_ptr(), mode_)); });
}

io::Result<void> DirBuilder::create(const Path& p) const {
    if (!recursive_) return mkdir(p);
    // The root and an empty path have no level to make and count as done.
    if (p.is_empty() || p.parent().is_none()) return Ok();
    // r must hold an error when this is called. AlreadyExists is forgiven if a directory, or a
    // link to one, is there; a regular file in the way keeps the error.
    auto exists_as_dir = [](const io::Result<void>& r, const Path& q) {
        if (r.error().kind() != io::ErrorKind::AlreadyExists) return false;
        auto m = stat(q);
        return m.is_ok() && m.value().file_type().is_dir();
    };
    // Up from the path itself until a level is made or exists as a
    // directory, counting the levels that are missing.
    usize missing = 0;
    for (Path level = p;;) {
        // For a/b/c with nothing there, a/b/c and a/b fail with NotFound, so missing is 2, and a
        // is made, which ends the climb. The descent then makes a/b and a/b/c.
        auto r = mkdir(level);
        if (r.is_ok()) break;
        if (exists_as_dir(r, level)) break;
        if (r.error().kind() != io::ErrorKind::NotFound) return r;
        ++missing;
        auto parent = level.parent();
        // The climb ends at a parent that cannot be made: none, the empty path left of a relative
        // name, or the root.
        if (parent.is_none() || parent->is_empty() || parent->parent().is_none()) break;
        level = *parent;
    }
    if (missing == 0) return Ok();
    Vec<Path> levels = Vec<Path>::with_capacity(missing);
    Path q = p;
    for (usize i = 0; i < missing; ++i) {
        levels.push(q);
        auto parent = q.parent();
        if (parent.is_none()) break;
        q = *parent;
    }
    // levels holds the deepest path first, so it is walked backwards, parents before children. A
    // level that another process has made in the meantime is accepted if it is a directory.
    for (usize i = levels.len(); i > 0; --i) {
        auto r = mkdir(levels[i - 1]);
        if (r.is_err() && !exists_as_dir(r, levels[i - 1])) return r;
    }
    return Ok();
}

core::fmt::Result fmt_debug(const DirBuilder& b, core::fmt::Formatter& f) {
    u32 mode = b.mode();
    return f.debug_struct_field1_finish("DirBuilder", "mode", core::fmt::DebugRef::of(mode));
}

// ---- name operations ----

io::Result<void> unlink(const Path& p) {
    return with_path(p, [](CStr c) { return cvt(::unlink(c.as_ptr())); });
}
io::Result<void> rmdir(const Path& p) {
    return with_path(p, [](CStr c) { return cvt(::rmdir(c.as_ptr())); });
}
io::Result<void> rename(const Path& from, const Path& to) {
    return with_path(from, [&to](CStr a) {
        // An existing file at the new name is replaced in one step; across file systems rename
        // fails with EXDEV rather than copying.
        return with_path(to, [a](CStr b) { return cvt(::rename(a.as_ptr(), b.as_ptr())); });
    });
}
io::Result<void> link(const Path& target, const Path& link_path) {
    return with_path(target, [&link_path](CStr a) {
        return with_path(link_path, [a](CStr b) {
            // Flags of 0 mean that a symbolic link given as target is itself hard-linked, not the
            // file it leads to.
            return cvt(::linkat(AT_FDCWD, a.as_ptr(), AT_FDCWD, b.as_ptr(), 0));
        });
    });
}
io::Result<void> symlink(const Path& target, const Path& link_path) {
    return with_path(target, [&link_path](CStr a) {
        return with_path(link_path, [a](CStr b) { return cvt(::symlink(a.as_ptr(), b.as_ptr())); });
    });
}
io::Result<void> set_perm(const Path& p, FilePermissions perm) {
    return with_path(
        p, [perm](CStr c) { return cvt(cvt_r([&] { return ::chmod(c.as_ptr(), perm.mode()); })); });
}
io::Result<void> set_perm_nofollow(const Path& p, FilePermissions perm) {
    return with_path(p, [perm](CStr c) {
        return cvt(cvt_r(
            [&] { return ::fchmodat(AT_FDCWD, c.as_ptr(), perm.mode(), AT_SYMLINK_NOFOLLOW); }));
    });
}
namespace {
io::Result<void> utimens_at(const Path& p, const FileTimes& times, int flags) {
    struct timespec ts[2];
    to_timespecs(times, ts);
    return with_path(p, [&](CStr c) { return cvt(::utimensat(AT_FDCWD, c.as_ptr(), ts, flags)); });
}
}  // namespace
io::Result<void> set_times(const Path& p, const FileTimes& times) {
    return utimens_at(p, times, 0);
}
io::Result<void> set_times_nofollow(const Path& p, const FileTimes& times) {
    return utimens_at(p, times, AT_SYMLINK_NOFOLLOW);
}
io::Result<void> chown(const Path& p, u32 uid, u32 gid) {
    // An id of 4294967295, which is -1 as uid_t or gid_t, leaves that owner or group as it is.
    return with_path(p, [=](CStr c) { return cvt(::chown(c.as_ptr(), uid, gid)); });
}
io::Result<void> lchown(const Path& p, u32 uid, u32 gid) {
    return with_path(p, [=](CStr c) { return cvt(::lchown(c.as_ptr(), uid, gid)); });
}
io::Result<void> fchown(i32 fd, u32 uid, u32 gid) { return cvt(::fchown(fd, uid, gid)); }
io::Result<void> chroot(const Path& p) {
    return with_path(p, [](CStr c) { return cvt(::chroot(c.as_ptr())); });
}
io::Result<void> mkfifo(const Path& p, u32 mode) {
    return with_path(p, [mode](CStr c) { return cvt(::mkfifo(c.as_ptr(), mode)); });
}

io::Result<PathBuf> readlink(const Path& p) {
    return with_path(p, [](CStr c) -> io::Result<PathBuf> {
        Vec<u8> buf = Vec<u8>::with_capacity(256);
        for (;;) {
            usize cap = buf.capacity();
            ssize_t n = ::readlink(c.as_ptr(), reinterpret_cast<char*>(buf.as_mut_ptr()), cap);
            if (n == -1) return Err(Error::last_os_error());
            // readlink does not say that it cut the target short: a result of n == cap may be
            // incomplete, so one byte must stay unused. With a capacity of 256 a 255-byte target
            // is accepted, and a 256-byte one is read again into at least 257.
            if (static_cast<usize>(n) < cap) {
                buf.set_len(static_cast<usize>(n));
                buf.shrink_to_fit();
                return Ok(PathBuf::from(OsString::from_vec(::std::move(buf))));
            }
            // Perhaps truncated: grow and ask again.
            buf.reserve(cap + 1);
        }
    });
}

io::Result<PathBuf> canonicalize(const Path& p) {
    return with_path(p, [](CStr c) -> io::Result<PathBuf> {
        // A null buffer makes realpath allocate its result with malloc, which is why it is copied
        // into out and then given to free.
        char* r = ::realpath(c.as_ptr(), nullptr);
        if (r == nullptr) return Err(Error::last_os_error());
        PathBuf out =
            path_from_bytes(Slice<const u8>{reinterpret_cast<const u8*>(r), __builtin_strlen(r)});
        ::free(r);
        return Ok(::std::move(out));
    });
}

io::Result<bool> exists(const Path& p) {
    // stat follows links, so a dangling link counts as absent. Failures other than NotFound, such
    // as a directory that may not be searched, are passed on, since they leave the question open.
    auto m = stat(p);
    if (m.is_ok()) return Ok(true);
    if (m.error().kind() == io::ErrorKind::NotFound) return Ok(false);
    return Err(::std::move(m.error()));
}

// ---- recursive removal ----

namespace {

// Removes the directory `name` under `parent` (AT_FDCWD at the top) with
// everything in it. Every step is relative to an open directory descriptor
// and never follows a symbolic link, so a link swapped in for a directory
// during the walk is unlinked rather than followed.
io::Result<void> remove_dir_all_at(int parent, const char* name, bool has_parent) {
    // O_DIRECTORY and O_NOFOLLOW make the open fail with ENOTDIR or ELOOP when the name is a link
    // or another non-directory, which the block below relies on.
    int fd = cvt_r(
        [&] { return ::openat64(parent, name, O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY | O_RDONLY); });
    if (fd == -1) {
        int err = errno;
        // Below the top such an entry is simply unlinked; this also serves entries whose type was
        // DT_UNKNOWN. At the top, where has_parent is false, the error is returned and the name
        // kept.
        if ((err == ENOTDIR || err == ELOOP) && has_parent) return cvt(::unlinkat(parent, name, 0));
        return Err(Error::from_raw_os_error(err));
    }
    DIR* d = ::fdopendir(fd);
    // On success the stream owns fd and closes it; after a failure fd is still ours to close, and
    // the error is saved before close can change errno.
    if (d == nullptr) {
        Error e = Error::last_os_error();
        ::close(fd);
        return Err(::std::move(e));
    }
    {
        // Closes the stream on every way out of this block.
        InnerReadDir stream(d, PathBuf::new_());
        for (;;) {
            auto raw = next_raw(d);
            if (raw.is_none()) break;
            if (raw->is_err()) return Err(::std::move(raw->error()));
            const RawEntry& e = raw->value();
            io::Result<void> r = Ok();
            // An unknown type is tried as a directory first, since the failed open sorts out the
            // rest. One descriptor stays open for each level of nesting.
            if (e.d_type == DT_DIR || e.d_type == DT_UNKNOWN)
                r = remove_dir_all_at(fd, e.name, true);
            else
                r = cvt(::unlinkat(fd, e.name, 0));
            // Removed meanwhile by someone else: that is what we wanted.
            if (r.is_err()) {
                auto code = r.error().raw_os_error();
                if (code.is_none() || *code != ENOENT) return r;
            }
        }
    }
    // An entry created during the walk and missed by it makes this step fail with ENOTEMPTY.
    auto r = cvt(::unlinkat(has_parent ? parent : AT_FDCWD, name, AT_REMOVEDIR));
    if (r.is_err() && r.error().kind() == io::ErrorKind::NotFound) return Ok();
    return r;
}

}  // namespace

io::Result<void> remove_dir_all(const Path& p) {
    // lstat sees the link itself: given a link to a directory, the link is removed and its
    // target's contents stay.
    auto m = lstat(p);
    if (m.is_err()) return Err(::std::move(m.error()));
    if (m.value().file_type().is_symlink()) return unlink(p);
    return with_path(p, [](CStr c) { return remove_dir_all_at(AT_FDCWD, c.as_ptr(), false); });
}

// ---- copy ----

io::Result<u64> copy(const Path& from, const Path& to) {
    // Non-blocking until the type is known, so that a FIFO source fails
    // instead of waiting for a writer.
    OpenOptions ro;
    ro.read(true);
    ro.custom_flags(O_NONBLOCK);
    auto reader = File::open(from, ro);
    if (reader.is_err()) return Err(::std::move(reader.error()));
    auto src = reader.value().file_attr();
    if (src.is_err()) return Err(::std::move(src.error()));
    if (!src.value().file_type().is_file())
        return Err(Error::from_static_message(ce::COPY_NOT_REGULAR_FILE));
    int rfd = reader.value().as_raw_fd();
    int fl = ::fcntl(rfd, F_GETFL);
    // From here on the source is known to be a regular file, and the flag that guarded the open is
    // taken off again, keeping the others.
    if (fl == -1 || ::fcntl(rfd, F_SETFL, fl & ~O_NONBLOCK) == -1)
        return Err(Error::last_os_error());

    // Opened without truncating: when the destination is the source itself
    // (the same path, a hard link or a symbolic link to it), truncating
    // would destroy the data before anything is copied.
    OpenOptions wo;
    wo.write(true);
    wo.create(true);
    wo.mode(src.value().mode);
    auto writer = File::open(to, wo);
    if (writer.is_err()) return Err(::std::move(writer.error()));
    auto dst = writer.value().file_attr();
    if (dst.is_err()) return Err(::std::move(dst.error()));
    // Device and inode together identify a file, whatever name led to it. This must be tested
    // before set_len(0) below.
    if (dst.value().dev == src.value().dev && dst.value().ino == src.value().ino)
        return Err(Error::new_(io::ErrorKind::InvalidInput,
                               "the source and destination are the same file"));
    bool dst_regular = dst.value().file_type().is_file();
    if (dst_regular) {
        auto t = writer.value().set_len(0);
        if (t.is_err()) return Err(::std::move(t.error()));
        // The mode given to open applies just to a file it creates and passes through the umask,
        // so the permissions are set again on the open file.
        auto pm = writer.value().set_permissions(src.value().perm());
        if (pm.is_err()) return Err(::std::move(pm.error()));
    }

    File& r = reader.value();
    File& w = writer.value();
    u64 written = 0;
    // A size of 0 may also be a /proc file with contents, so such a source skips the kernel copies
    // and is read by the loop below.
    if (src.value().size != 0) {
        namespace kc = ::zelk::std::sys::io::kernel_copy::linux;
        if (dst_regular) {
            // Ended finishes the copy. An outcome that is neither Ended nor Error adds its count
            // and lets the next method take over.
            auto c = kc::copy_regular_files(r.as_raw_fd(), w.as_raw_fd(), UINT64_MAX);
            if (c.kind == kc::CopyResult::Ended) return Ok(c.written);
            if (c.kind == kc::CopyResult::Error) return Err(::std::move(*c.error));
            written += c.written;
        }
        u32 t = dst.value().mode & TYPE_MASK;
        if (t != TYPE_FIFO && t != TYPE_SOCK) {
            auto c = kc::sendfile_splice(kc::SpliceMode::Sendfile, r.as_raw_fd(), w.as_raw_fd(),
                                         UINT64_MAX);
            if (c.kind == kc::CopyResult::Ended) return Ok(written + c.written);
            if (c.kind == kc::CopyResult::Error) return Err(::std::move(*c.error));
            written += c.written;
        }
    }
    u8 buf[8192];
    for (;;) {
        ssize_t n = cvt_r([&] { return ::read(r.as_raw_fd(), buf, sizeof buf); });
        if (n == -1) return Err(Error::last_os_error());
        if (n == 0) return Ok(written);
        usize off = 0;
        // A write may take fewer bytes than offered, so off moves on by m: for n = 8192 and m =
        // 5000 the next write offers 3192. A write of 0 bytes is an error, as repeating it could
        // loop forever.
        while (off < static_cast<usize>(n)) {
            ssize_t m = cvt_r(
                [&] { return ::write(w.as_raw_fd(), buf + off, static_cast<usize>(n) - off); });
            if (m == -1) return Err(Error::last_os_error());
            if (m == 0) return Err(Error::from_static_message(ce::WRITE_ALL_EOF));
            off += static_cast<usize>(m);
        }
        written += static_cast<u64>(n);
    }
}

}  // namespace zelk::std::sys::fs::unix
