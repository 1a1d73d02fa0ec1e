// Files, metadata and directories as a program sees them: what reaches the
// disk, what the calls return and the errors they give. Every test works in
// a fresh temporary directory of its own.
#include "std/src/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "core/format_to_string.hpp"
#include "std/src/io/pipe.hpp"
#include "support/program.hpp"

namespace {

namespace zfs = zelk::std::fs;
namespace zio = zelk::std::io;
using zelk::std::path::Path;
using zelk::std::path::PathBuf;

// A fresh directory, removed with everything in it at the end of the test.
class Fs : public ::testing::Test {
protected:
    void SetUp() override { dir_ = zelk_test::temp_dir(); }
    // The shell does the clean-up, so it does not depend on the library's own remove_dir_all,
    // which these tests exercise.
    void TearDown() override { (void)::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string at(const std::string& name) const { return dir_ + "/" + name; }
    // The Str is built from the pointer and length of s. A temporary from at() lives until the end
    // of the full expression, so use p(at(...)) directly as an argument and do not keep the result
    // in a variable.
    static Path p(const std::string& s) { return Path(zelk::Str(s.data(), s.size())); }
    // Reads through the standard stream, so the disk is checked independently of the library under
    // test. A file that can't be opened gives an empty string, not an error.
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before put returns.
    static void put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string str(const zelk::String& s) {
        return std::string(s.as_str().ptr, s.as_str().len);
    }
    static std::string str(const PathBuf& b) {
        auto bytes = b.as_bytes();
        return std::string(reinterpret_cast<const char*>(bytes.ptr), bytes.len);
    }
    template <class T>
    static std::string debug(const T& v) {
        return zelk_test::format(zelk::core::fmt::format_args<"{:?}">(v));
    }
    template <class T>
    static std::string display(const T& v) {
        return zelk_test::format(zelk::core::fmt::format_args<"{}">(v));
    }
    std::string dir_;
};

TEST_F(Fs, OptionRulesAndTheirErrors) {
    const char* const write_needed =
        "creating or truncating a file requires write or append access";
    const char* const none = "must specify at least one of read, write, or append access";
    put(at("f"), "x");
    // The file exists, so the failing rows are refused for their combination of options. Append
    // with truncate is refused even though append alone satisfies the need for write access.
    struct Case {
        zfs::OpenOptions o;
        const char* error;  // nullptr: it opens
    } cases[] = {
        {zfs::OpenOptions(), none},
        {zfs::OpenOptions().read(true).create(true), write_needed},
        {zfs::OpenOptions().read(true).truncate(true), write_needed},
        {zfs::OpenOptions().create(true), write_needed},
        {zfs::OpenOptions().append(true).truncate(true), write_needed},
        {zfs::OpenOptions().append(true).truncate(true).create(true), write_needed},
        {zfs::OpenOptions().read(true), nullptr},
        {zfs::OpenOptions().write(true), nullptr},
        {zfs::OpenOptions().append(true), nullptr},
        {zfs::OpenOptions().read(true).write(true), nullptr},
    };
    for (const auto& c : cases) {
        // The rows that open include plain write, which must leave the contents alone: the last
        // check of the test still finds "x".
        auto f = c.o.open(p(at("f")));
        if (c.error == nullptr) {
            EXPECT_TRUE(f.is_ok()) << debug(c.o);
            continue;
        }
        ASSERT_TRUE(f.is_err()) << debug(c.o);
        EXPECT_EQ(f.error().kind(), zio::ErrorKind::InvalidInput);
        EXPECT_EQ(display(f.error()), c.error);
    }
    // create_new wins over create and truncate, and refuses an existing file.
    auto again = zfs::OpenOptions().append(true).truncate(true).create_new(true).open(p(at("f")));
    ASSERT_TRUE(again.is_err());
    EXPECT_EQ(again.error().kind(), zio::ErrorKind::AlreadyExists);
    // The same options succeed on a name that does not exist yet. With create_new set, append
    // together with truncate is no longer an error.
    EXPECT_TRUE(
        zfs::OpenOptions().append(true).truncate(true).create_new(true).open(p(at("g"))).is_ok());
    EXPECT_EQ(slurp(at("f")), "x");  // nothing above truncated it
}

TEST_F(Fs, CustomFlagsKeepTheAccessModeAndFilesAreCloseOnExec) {
    put(at("f"), "x");
    // On Linux the two custom flags together fill the access mode bits (1 | 2 = 3). They must be
    // masked out, leaving the mode that read(true) asked for.
    auto f = zfs::OpenOptions().read(true).custom_flags(O_WRONLY | O_RDWR).open(p(at("f")));
    ASSERT_TRUE(f.is_ok());
    int fl = ::fcntl(f.value().as_raw_fd(), F_GETFL);
    EXPECT_EQ(fl & O_ACCMODE, O_RDONLY);
    EXPECT_NE(::fcntl(f.value().as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
    auto clone = f.value().try_clone();
    ASSERT_TRUE(clone.is_ok());
    // A clone must not land on 0, 1 or 2, the standard streams. Its close-on-exec flag needs a
    // check of its own, because a plain dup does not carry that flag over.
    EXPECT_GE(clone.value().as_raw_fd(), 3);
    EXPECT_NE(::fcntl(clone.value().as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(Fs, WholeFileReadWrite) {
    std::string big(200000, 'z');
    ASSERT_TRUE(zfs::write(p(at("big")), zelk::Str(big.data(), big.size())).is_ok());
    EXPECT_EQ(slurp(at("big")), big);
    auto bytes = zfs::read(p(at("big")));
    ASSERT_TRUE(bytes.is_ok());
    EXPECT_EQ(bytes.value().len(), big.size());
    EXPECT_EQ(bytes.value().capacity(), big.size());  // sized once from the file
    auto text = zfs::read_to_string(p(at("big")));
    ASSERT_TRUE(text.is_ok());
    EXPECT_EQ(text.value().len(), big.size());

    // Truncating on write; a file from /proc (size 0) still reads whole.
    ASSERT_TRUE(zfs::write(p(at("big")), "short").is_ok());
    EXPECT_EQ(slurp(at("big")), "short");
    auto status = zfs::read_to_string("/proc/self/status");
    ASSERT_TRUE(status.is_ok());
    EXPECT_NE(str(status.value()).find("Name:"), std::string::npos);

    // Invalid UTF-8, the last byte starting a sequence: the string is unchanged.
    put(at("bad"), "ok\xE2\x82");
    auto f = zfs::File::open(p(at("bad")));
    ASSERT_TRUE(f.is_ok());
    zelk::String s = zelk::String::from("keep");
    // The read is all or nothing: even the valid "ok" in front of the broken sequence is not
    // appended to s.
    auto r = f.value().read_to_string(s);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), zio::ErrorKind::InvalidData);
    EXPECT_EQ(display(r.error()), "stream did not contain valid UTF-8");
    EXPECT_EQ(str(s), "keep");

    auto missing = zfs::read(p(at("missing")));
    ASSERT_TRUE(missing.is_err());
    EXPECT_EQ(missing.error().kind(), zio::ErrorKind::NotFound);
    // The length is given explicitly because the literal would otherwise end at its NUL. Such a
    // path must be refused, since as a C string it would name the different file "a".
    auto nul = zfs::read(Path(zelk::Str("a\0b", 3)));
    ASSERT_TRUE(nul.is_err());
    EXPECT_EQ(display(nul.error()), "file name contained an unexpected NUL byte");
}

TEST_F(Fs, SeekLengthAndPositionedIo) {
    auto f = zfs::OpenOptions().read(true).write(true).create(true).open(p(at("f")));
    ASSERT_TRUE(f.is_ok());
    zfs::File& file = f.value();
    ASSERT_TRUE(
        zio::write_all(
            file, zelk::Slice<const zelk::u8>{reinterpret_cast<const zelk::u8*>("hello world"), 11})
            .is_ok());
    // The position is followed through the next steps: 11 after the write, 11 - 5 = 6 from the
    // end, then 6 - 1 = 5. Asking for the length must leave it at 5.
    EXPECT_EQ(file.stream_position().value(), 11u);
    EXPECT_EQ(file.seek(zfs::SeekFrom::end(-5)).value(), 6u);
    EXPECT_EQ(file.seek(zfs::SeekFrom::current(-1)).value(), 5u);
    EXPECT_EQ(file.stream_len().value(), 11u);
    EXPECT_EQ(file.stream_position().value(), 5u);
    zelk::u8 buf[5];
    EXPECT_EQ(file.read_at({buf, 5}, 6).value(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "world");
    // Overwrites the h, so the file holds "Jello world" and the cut to 3 bytes below leaves "Jel".
    // Growing it to 6 then fills the new part with zero bytes.
    EXPECT_EQ(file.write_at({reinterpret_cast<const zelk::u8*>("J"), 1}, 0).value(), 1u);
    EXPECT_EQ(file.stream_position().value(), 5u);  // positioned I/O leaves it alone
    ASSERT_TRUE(file.set_len(3).is_ok());
    EXPECT_EQ(slurp(at("f")), "Jel");
    ASSERT_TRUE(file.set_len(6).is_ok());
    EXPECT_EQ(slurp(at("f")), std::string("Jel\0\0\0", 6));
    // 2^63 is one more than the largest signed 64-bit file offset, so it has to be rejected rather
    // than turned into a negative length.
    auto huge = file.set_len(zelk::u64{1} << 63);
    ASSERT_TRUE(huge.is_err());
    EXPECT_EQ(huge.error().kind(), zio::ErrorKind::InvalidInput);
    EXPECT_TRUE(file.sync_all().is_ok());
    EXPECT_TRUE(file.sync_data().is_ok());

    // A /proc file reports size 0: its length is measured by seeking to the
    // end (which this one puts at 0), and the position is put back.
    auto proc = zfs::File::open("/proc/self/environ");
    ASSERT_TRUE(proc.is_ok());
    zelk::u8 four[4];
    // Moves the position away from 0 first. Otherwise a stream_len that forgot to restore it would
    // go unnoticed, as the end of this file is at 0 too.
    ASSERT_EQ(proc.value().read({four, 4}).value(), 4u);
    auto len = proc.value().stream_len();
    ASSERT_TRUE(len.is_ok());
    EXPECT_EQ(len.value(), 0u);
    EXPECT_EQ(proc.value().stream_position().value(), 4u);
}

TEST_F(Fs, MetadataPermissionsAndTimes) {
    put(at("f"), "abc");
    ::chmod(at("f").c_str(), 0640);
    auto m = zfs::metadata(p(at("f")));
    ASSERT_TRUE(m.is_ok());
    EXPECT_TRUE(m.value().is_file());
    EXPECT_FALSE(m.value().is_dir());
    EXPECT_EQ(m.value().len(), 3u);
    // The mask keeps the permission bits together with setuid, setgid and sticky, and drops the
    // file type. The debug form below shows the type as well, hence 0o100640.
    EXPECT_EQ(m.value().permissions().mode() & 07777, 0640u);
    EXPECT_EQ(debug(m.value().permissions()),
              "Permissions(FilePermissions { mode: 0o100640 (-rw-r-----) })");
    EXPECT_EQ(debug(m.value().file_type()),
              "FileType { is_file: true, is_dir: false, is_symlink: false, .. }");
    EXPECT_TRUE(m.value().modified().is_ok());
    // The times differ from run to run, so the text is compared in pieces: its start, the part
    // around the length, and its end.
    std::string md = debug(m.value());
    EXPECT_EQ(md.rfind("Metadata { file_type: FileType { is_file: true", 0), 0u) << md;
    EXPECT_NE(md.find("len: 3, modified: SystemTime { tv_sec: "), std::string::npos) << md;
    EXPECT_EQ(md.substr(md.size() - 6), ", .. }") << md;

    // Only the modified time changes; the access time stays.
    struct stat before;
    ::stat(at("f").c_str(), &before);
    zelk::std::time::SystemTime t =
        zelk::std::time::UNIX_EPOCH + zelk::core::time::Duration::from_secs(1000000);
    // None leaves a time as it is and Some sets it; the first field is the access time, the second
    // the modified time.
    ASSERT_TRUE(zfs::set_times(p(at("f")), zfs::FileTimes{zelk::None, zelk::Some(t)}).is_ok());
    struct stat after;
    ::stat(at("f").c_str(), &after);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000000);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    // The nanoseconds are compared too, since an access time reset to the current time could still
    // fall within the same second.
    EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);

    // /proc records no birth times.
    auto proc = zfs::metadata("/proc/self/status");
    ASSERT_TRUE(proc.is_ok());
    // The metadata call itself succeeds without a birth time; the error appears when that time is
    // asked for.
    auto created = proc.value().created();
    ASSERT_TRUE(created.is_err());
    EXPECT_EQ(created.error().kind(), zio::ErrorKind::Unsupported);
    EXPECT_EQ(display(created.error()), "creation time is not available for the filesystem");

    ASSERT_TRUE(zfs::set_permissions(p(at("f")), zfs::Permissions::from_mode(0600)).is_ok());
    EXPECT_EQ(zfs::metadata(p(at("f"))).value().permissions().mode() & 07777, 0600u);

    // The permission change that does not follow links works on files, and
    // on a link gets the kernel's own answer.
    ASSERT_EQ(::symlink(at("f").c_str(), at("link").c_str()), 0);
    ASSERT_TRUE(
        zfs::set_permissions_nofollow(p(at("f")), zfs::Permissions::from_mode(0644)).is_ok());
    EXPECT_EQ(zfs::metadata(p(at("f"))).value().permissions().mode() & 07777, 0644u);
    auto on_link = zfs::set_permissions_nofollow(p(at("link")), zfs::Permissions::from_mode(0600));
    ASSERT_TRUE(on_link.is_err());
    EXPECT_EQ(on_link.error().kind(), zio::ErrorKind::Unsupported);
    // The target still has 0644, so the refused call did not change it through the link.
    EXPECT_EQ(zfs::metadata(p(at("f"))).value().permissions().mode() & 07777, 0644u);

    // symlink_metadata describes the link itself, while metadata follows it and reports the
    // regular file behind it.
    auto lm = zfs::symlink_metadata(p(at("link")));
    ASSERT_TRUE(lm.is_ok());
    EXPECT_TRUE(lm.value().is_symlink());
    EXPECT_TRUE(zfs::metadata(p(at("link"))).value().is_file());

    // exists: false only for a missing path; a file used as a directory is an error.
    EXPECT_TRUE(zfs::exists(p(at("f"))).value());
    EXPECT_FALSE(zfs::exists(p(at("missing"))).value());
    auto under_file = zfs::exists(p(at("f/x")));
    ASSERT_TRUE(under_file.is_err());
    EXPECT_EQ(under_file.error().kind(), zio::ErrorKind::NotADirectory);
}

TEST_F(Fs, ModeDebugForms) {
    namespace sfs = zelk::std::sys::fs::unix;
    // The letters appear when the type is recognised; type 0 and the socket type 0140000 give the
    // octal number alone. A special bit without its execute bit shows as a capital, S in 0102644
    // and T in 0041776. The sticky bit shows on directories but not on the regular file 0101777,
    // where the last letter stays x.
    const struct {
        zelk::u32 mode;
        const char* text;
    } cases[] = {
        {0100644, "0o100644 (-rw-r--r--)"},
        {0041777, "0o041777 (drwxrwxrwt)"},
        {0041776, "0o041776 (drwxrwxrwT)"},
        {0000666, "0o000666"},
        {0104755, "0o104755 (-rwsr-xr-x)"},
        {0102644, "0o102644 (-rw-r-Sr--)"},
        {0101777, "0o101777 (-rwxrwxrwx)"},
        {0120777, "0o120777 (lrwxrwxrwx)"},
        {0140755, "0o140755"},
        {0010600, "0o010600 (prw-------)"},
        {0020620, "0o020620 (crw--w----)"},
        {0060660, "0o060660 (brw-rw----)"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug(sfs::Mode{c.mode}), c.text);
    EXPECT_EQ(debug(zfs::OpenOptions().read(true)),
              "OpenOptions { read: true, write: false, append: false, truncate: false, create: "
              "false, create_new: false, custom_flags: 0, mode: 0o000666 }");
}

TEST_F(Fs, FileDebugShowsPathAndAccess) {
    put(at("f"), "");
    auto w = zfs::OpenOptions().write(true).open(p(at("f")));
    ASSERT_TRUE(w.is_ok());
    std::string d = debug(w.value());
    // The expected text is built from the live descriptor because its number depends on what else
    // the process has open.
    std::string want = "File { fd: " + std::to_string(w.value().as_raw_fd()) + ", path: \"" +
                       at("f") + "\", read: false, write: true }";
    EXPECT_EQ(d, want);
    auto dir = zfs::Dir::open(p(dir_));
    ASSERT_TRUE(dir.is_ok());
    EXPECT_EQ(debug(dir.value()), "Dir { fd: " + std::to_string(dir.value().as_raw_fd()) +
                                      ", path: \"" + dir_ + "\", read: true, write: false }");
    // The name is resolved relative to the opened directory, not to the working directory of the
    // test.
    auto inside = dir.value().open_file("f");
    ASSERT_TRUE(inside.is_ok());
    EXPECT_TRUE(dir.value().open_file("missing").is_err());
    auto not_dir = zfs::Dir::open(p(at("f")));
    ASSERT_TRUE(not_dir.is_err());
    EXPECT_EQ(not_dir.error().kind(), zio::ErrorKind::NotADirectory);
}

TEST_F(Fs, Locks) {
    put(at("f"), "");
    // Two separate opens are needed. The lock belongs to the open file and not to the process, so
    // two handles within one process can conflict.
    auto a = zfs::File::open(p(at("f")));
    auto b = zfs::File::open(p(at("f")));
    ASSERT_TRUE(a.is_ok() && b.is_ok());
    ASSERT_TRUE(a.value().lock().is_ok());
    auto r = b.value().try_lock();
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(r.error().is_would_block());
    EXPECT_EQ(debug(r.error()), "\"WouldBlock\"");
    EXPECT_EQ(display(r.error()), "lock acquisition failed because the operation would block");
    // An exclusive lock keeps out shared ones too.
    EXPECT_TRUE(b.value().try_lock_shared().is_err());
    ASSERT_TRUE(a.value().unlock().is_ok());
    // After the unlock both handles hold a shared lock at the same time, which shows that shared
    // locks do not exclude each other.
    EXPECT_TRUE(b.value().try_lock_shared().is_ok());
    EXPECT_TRUE(a.value().try_lock_shared().is_ok());
    // An I/O failure is kept apart from would-block. The display form gives a general sentence,
    // and the debug form shows the wrapped error with its code.
    auto e = zelk::std::sys::fs::unix::TryLockError::error(zio::Error::from_raw_os_error(EBADF));
    EXPECT_EQ(display(e), "lock acquisition failed due to I/O error");
    EXPECT_EQ(debug(e), "Os { code: 9, kind: Uncategorized, message: \"Bad file descriptor\" }");
}

TEST_F(Fs, DirectoriesListCreateAndRemove) {
    ASSERT_TRUE(zfs::create_dir(p(at("a"))).is_ok());
    auto again = zfs::create_dir(p(at("a")));
    ASSERT_TRUE(again.is_err());
    EXPECT_EQ(again.error().kind(), zio::ErrorKind::AlreadyExists);
    // a exists: b and c are made; then c exists as a directory, or as a file.
    ASSERT_TRUE(zfs::create_dir_all(p(at("a/b/c"))).is_ok());
    EXPECT_TRUE(zfs::metadata(p(at("a/b/c"))).value().is_dir());
    EXPECT_TRUE(zfs::create_dir_all(p(at("a/b/c"))).is_ok());
    // Neither directory exists yet, and the trailing slash must not count as one more, nameless
    // component.
    EXPECT_TRUE(zfs::create_dir_all(p(at("x/y/"))).is_ok());
    // An empty path succeeds with nothing to create, and so does the root, which already exists.
    EXPECT_TRUE(zfs::create_dir_all("").is_ok());
    EXPECT_TRUE(zfs::create_dir_all("/").is_ok());
    put(at("a/b/file"), "1");
    // Names of 23 and 24 bytes: the last kept in place and the first on the heap.
    const std::string name23(23, 'n'), name24(24, 'm');
    put(at("a/b/" + name23), "");
    put(at("a/b/" + name24), "");
    // The position of the file in the path decides the error: as the last component it gives
    // AlreadyExists, as a parent of further components NotADirectory.
    auto onto_file = zfs::create_dir_all(p(at("a/b/file")));
    ASSERT_TRUE(onto_file.is_err());
    EXPECT_EQ(onto_file.error().kind(), zio::ErrorKind::AlreadyExists);
    auto under_file = zfs::create_dir_all(p(at("a/b/file/d")));
    ASSERT_TRUE(under_file.is_err());
    EXPECT_EQ(under_file.error().kind(), zio::ErrorKind::NotADirectory);
    // The mode is printed in decimal: 0700 is 7 * 64 = 448.
    EXPECT_EQ(debug(zfs::DirBuilder().mode(0700)), "DirBuilder { mode: 448 }");

    auto rd = zfs::read_dir(p(at("a/b")));
    ASSERT_TRUE(rd.is_ok());
    EXPECT_EQ(debug(rd.value()), "\"" + at("a/b") + "\"");
    std::vector<std::string> names;
    // next gives an Option holding a Result. An empty Option ends the loop, while a failed read
    // would arrive as an error inside a present one.
    while (auto e = rd.value().next()) {
        ASSERT_TRUE(e->is_ok());
        const zfs::DirEntry& entry = e->value();
        auto n = entry.file_name();
        names.emplace_back(reinterpret_cast<const char*>(n.as_bytes().ptr), n.as_bytes().len);
        // The path of an entry is the path given to read_dir joined with the name, so it can be
        // used without knowing the directory.
        EXPECT_EQ(str(entry.path()), at("a/b/" + names.back()));
        if (names.back() == "c") {
            EXPECT_TRUE(entry.file_type().value().is_dir());
            EXPECT_EQ(str(entry.path()), at("a/b/c"));
            EXPECT_EQ(debug(entry), "DirEntry(\"" + at("a/b/c") + "\")");
        } else {
            EXPECT_TRUE(entry.metadata().value().is_file());
        }
    }
    // A directory lists its entries in no fixed order, so they are sorted first. The 24-byte name
    // consists of m and therefore comes before the 23-byte name made of n.
    std::sort(names.begin(), names.end());
    // Never "." or "..".
    EXPECT_EQ(names, (std::vector<std::string>{"c", "file", name24, name23}));
    // Asking again after the end keeps returning nothing.
    EXPECT_TRUE(rd.value().next().is_none());

    auto not_empty = zfs::remove_dir(p(at("a")));
    ASSERT_TRUE(not_empty.is_err());
    EXPECT_EQ(not_empty.error().kind(), zio::ErrorKind::DirectoryNotEmpty);
    ASSERT_TRUE(zfs::remove_dir_all(p(at("a"))).is_ok());
    EXPECT_FALSE(zfs::exists(p(at("a"))).value());
    // Removes y alone; its parent x stays behind and goes with the temporary directory.
    ASSERT_TRUE(zfs::remove_dir(p(at("x/y"))).is_ok());
}

TEST_F(Fs, RemoveDirAllNeverFollowsLinks) {
    // Outside the tree: a directory with a file that must survive.
    ASSERT_TRUE(zfs::create_dir_all(p(at("outside/keep"))).is_ok());
    put(at("outside/keep/file"), "precious");
    ASSERT_TRUE(zfs::create_dir_all(p(at("tree/sub"))).is_ok());
    put(at("tree/sub/f"), "x");
    // This link sits inside the tree, so the walk meets it as an entry. It must unlink the link
    // and not descend, or the outside file would be lost.
    ASSERT_EQ(::symlink(at("outside").c_str(), at("tree/sub/link").c_str()), 0);
    ASSERT_EQ(::symlink(at("outside").c_str(), at("top-link").c_str()), 0);

    ASSERT_TRUE(zfs::remove_dir_all(p(at("tree"))).is_ok());
    EXPECT_FALSE(zfs::exists(p(at("tree"))).value());
    // A link given as the root is removed itself.
    ASSERT_TRUE(zfs::remove_dir_all(p(at("top-link"))).is_ok());
    EXPECT_EQ(slurp(at("outside/keep/file")), "precious");

    // A directory swapped for a link to the outside while the walk runs.
    std::atomic<bool> stop{false};
    // Whether the swap hits the middle of the walk is a matter of timing, so the race is repeated.
    // The 20 files in each round give the walk more to do and widen the window.
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(zfs::create_dir_all(p(at("race/d/e"))).is_ok());
        for (int i = 0; i < 20; ++i) put(at("race/d/e/f" + std::to_string(i)), "x");
        // Must be reset before the thread starts. It is still true from the previous round and
        // would end the swapper at once.
        stop = false;
        std::thread swapper([&] {
            while (!stop) {
                // The rename moves the real directory away and the link takes over its name. A
                // walk that trusts what it saw earlier under that name would then delete inside
                // the outside directory.
                if (::rename(at("race/d").c_str(), at("race-moved").c_str()) == 0) {
                    (void)::symlink(at("outside").c_str(), at("race/d").c_str());
                    break;
                }
            }
        });
        (void)zfs::remove_dir_all(p(at("race")));
        // Needed before the join: if the walk removed the directory first, the rename keeps
        // failing and the swapper loops until this is set.
        stop = true;
        swapper.join();
        (void)::system(("rm -rf '" + at("race") + "' '" + at("race-moved") + "'").c_str());
        // The result of the removal is ignored, since the swap may make it fail. What counts is
        // that the outside file survives.
        ASSERT_EQ(slurp(at("outside/keep/file")), "precious") << "round " << round;
    }
}

TEST_F(Fs, NameOperations) {
    put(at("f"), "data");
    ASSERT_TRUE(zfs::rename(p(at("f")), p(at("g"))).is_ok());
    EXPECT_EQ(slurp(at("g")), "data");
    ASSERT_TRUE(zfs::hard_link(p(at("g")), p(at("h"))).is_ok());
    // Both names, g and h, refer to one file, so its link count is 2.
    EXPECT_EQ(zfs::metadata(p(at("h"))).value().nlink(), 2u);
    ASSERT_TRUE(zelk::std::os::unix::fs::symlink(p(at("g")), p(at("s"))).is_ok());
    // read_link returns the target as it was stored in the link, without resolving it.
    EXPECT_EQ(str(zfs::read_link(p(at("s"))).value()), at("g"));
    // A link with a target of exactly 256 bytes: the buffer grows once.
    std::string target(256, 'q');
    // The target does not exist, which is fine: a link may point nowhere, and reading it does not
    // look the target up.
    ASSERT_EQ(::symlink(target.c_str(), at("long").c_str()), 0);
    EXPECT_EQ(str(zfs::read_link(p(at("long"))).value()), target);
    auto canon = zfs::canonicalize(p(at("s")));
    ASSERT_TRUE(canon.is_ok());
    char real[4096];
    // The result is compared with realpath and not with at("g"), because the temporary directory
    // may itself be reached through a link.
    ASSERT_NE(::realpath(at("g").c_str(), real), nullptr);
    EXPECT_EQ(str(canon.value()), real);
    // Removing the link leaves its target in place; the read_link call on g below relies on that.
    ASSERT_TRUE(zfs::remove_file(p(at("s"))).is_ok());
    auto gone = zfs::remove_file(p(at("s")));
    ASSERT_TRUE(gone.is_err());
    EXPECT_EQ(gone.error().kind(), zio::ErrorKind::NotFound);
    // The path exists but is no link, so the error is InvalidInput and not NotFound.
    auto not_link = zfs::read_link(p(at("g")));
    ASSERT_TRUE(not_link.is_err());
    EXPECT_EQ(not_link.error().kind(), zio::ErrorKind::InvalidInput);
}

TEST_F(Fs, CopyContentsAndPermissions) {
    std::string data(300000, 'd');
    // A repeating alphabet instead of one letter, so that blocks copied to the wrong offset can
    // show up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    put(at("src"), data);
    ::chmod(at("src").c_str(), 0751);
    put(at("dst"), "old contents that are longer than nothing");
    ::chmod(at("dst").c_str(), 0600);
    auto n = zfs::copy(p(at("src")), p(at("dst")));
    ASSERT_TRUE(n.is_ok()) << display(n.error());
    EXPECT_EQ(n.value(), data.size());
    EXPECT_EQ(slurp(at("dst")), data);
    // The destination existed with mode 0600 and still takes over the mode of the source.
    EXPECT_EQ(zfs::metadata(p(at("dst"))).value().permissions().mode() & 07777, 0751u);

    // Size 0 in its metadata: copied through the plain loop.
    auto proc = zfs::copy("/proc/self/status", p(at("status")));
    ASSERT_TRUE(proc.is_ok());
    EXPECT_GT(proc.value(), 0u);
    EXPECT_NE(slurp(at("status")).find("Name:"), std::string::npos);

    auto empty = zfs::copy(p(at("status")), p(at("status2")));
    ASSERT_TRUE(empty.is_ok());
}

TEST_F(Fs, CopyRefusesWhatIsNotARegularFileOrTheSameFile) {
    const char* const not_regular =
        "the source path is neither a regular file nor a symlink to a regular file";
    auto dir = zfs::copy(p(dir_), p(at("x")));
    ASSERT_TRUE(dir.is_err());
    EXPECT_EQ(display(dir.error()), not_regular);
    // A FIFO without a writer: refused at once rather than waited on.
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    auto fifo = zfs::copy(p(at("fifo")), p(at("x")));
    ASSERT_TRUE(fifo.is_err());
    EXPECT_EQ(display(fifo.error()), not_regular);
    EXPECT_EQ(fifo.error().kind(), zio::ErrorKind::InvalidInput);

    // Onto itself, through the same path, a hard link and a symbolic link:
    // an error, and the source keeps its contents.
    put(at("src"), "keep me");
    ASSERT_EQ(::link(at("src").c_str(), at("hard").c_str()), 0);
    ASSERT_EQ(::symlink(at("src").c_str(), at("soft").c_str()), 0);
    // The hard and soft names differ from the source path, so comparing paths would not be enough.
    // The match has to be found before the destination is truncated, or the source would be
    // emptied.
    for (const char* to : {"src", "hard", "soft"}) {
        auto r = zfs::copy(p(at("src")), p(at(to)));
        ASSERT_TRUE(r.is_err()) << to;
        EXPECT_EQ(r.error().kind(), zio::ErrorKind::InvalidInput) << to;
        EXPECT_EQ(slurp(at("src")), "keep me") << to;
    }
}

TEST_F(Fs, IoCopyBetweenFilesAndPipes) {
    std::string data(1 << 20, 0);
    // The low byte of i * 7 runs through all 256 values before it repeats, so zero bytes and bytes
    // above 127 are copied too.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    put(at("src"), data);
    auto src = zfs::File::open(p(at("src")));
    auto dst = zfs::File::create(p(at("dst")));
    ASSERT_TRUE(src.is_ok() && dst.is_ok());
    auto n = zio::copy(src.value(), dst.value());
    ASSERT_TRUE(n.is_ok());
    EXPECT_EQ(n.value(), data.size());
    EXPECT_EQ(slurp(at("dst")), data);

    // File into a pipe, drained by another thread.
    auto pipe = zio::pipe();
    ASSERT_TRUE(pipe.is_ok());
    EXPECT_NE(::fcntl(pipe.value().reader.as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(pipe.value().writer.as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
    std::string got;
    // The megabyte is more than a pipe holds by default on Linux, so the copy would block without
    // a reader running at the same time.
    std::thread reader([&] {
        zelk::Vec<zelk::u8> all;
        auto r = pipe.value().reader.read_to_end(all);
        // A failed ASSERT here leaves just the lambda. The string then stays empty and the
        // comparison at the end of the test fails as well.
        ASSERT_TRUE(r.is_ok());
        got.assign(reinterpret_cast<const char*>(all.as_ptr()), all.len());
    });
    // Opened anew because the first copy left the position of src at the end of the file.
    auto again = zfs::File::open(p(at("src")));
    ASSERT_TRUE(again.is_ok());
    {
        // Moved into this block so that the write end is closed when the block ends. read_to_end
        // returns once no writer is left, so without this the join below would wait forever.
        zio::PipeWriter w = std::move(pipe.value().writer);
        auto m = zio::copy(again.value(), w);
        ASSERT_TRUE(m.is_ok());
        EXPECT_EQ(m.value(), data.size());
    }
    reader.join();
    EXPECT_EQ(got, data);
}

// The descriptors a child started with fork and exec sees: those of the
// library are all close-on-exec.
std::string child_fds(const std::string& out) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // dup2 does not copy the close-on-exec flag, so ls keeps its output on descriptor 1 while
        // the original descriptor closes at exec and stays out of the listing.
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 1);
        ::execl("/bin/ls", "ls", "/proc/self/fd", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Read after the wait, when the child has ended and its output is complete.
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Fs, LibraryDescriptorsAreCloseOnExec) {
    // The listing taken beforehand is the baseline, because the test process may have inherited
    // descriptors of its own that a child sees too.
    std::string before = child_fds(at("before"));
    // Two empty listings would compare equal and prove nothing, so the child must have produced
    // output.
    ASSERT_FALSE(before.empty());
    put(at("f"), "x");
    auto file = zfs::OpenOptions().read(true).write(true).open(p(at("f")));
    auto created = zfs::File::create(p(at("g")));
    auto dir = zfs::Dir::open(p(dir_));
    auto listing = zfs::read_dir(p(dir_));
    auto pipe = zio::pipe();
    ASSERT_TRUE(file.is_ok() && created.is_ok() && dir.is_ok() && listing.is_ok() && pipe.is_ok());
    auto clone = file.value().try_clone();
    auto inside = dir.value().open_file("f");
    ASSERT_TRUE(clone.is_ok() && inside.is_ok());
    // The results above are still held in local variables, so their descriptors are open at this
    // fork. One without the flag would add an entry to the listing and break the equality.
    EXPECT_EQ(child_fds(at("after")), before);
}

}  // namespace
