// Descriptor owners and FileDesc against real pipes and files.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

#include "../io/io_support.hpp"
#include "std/src/sys/fd/unix.hpp"

namespace {
// Real descriptors are wrapped in OwnedFd and FileDesc, used on pipes and a temporary file, and
// checked by asking the kernel whether they are open, close-on-exec or non-blocking. The
// interposed fcntl adds the command to fcntl_cmds while record_fcntl is set and then forwards the
// call. Recording is switched on only around the calls being counted, which keeps the tests' own
// fcntl checks off the list. A test that needs end of stream moves the pipe's write end into a
// short scope, whose end closes it.
std::vector<int> fcntl_cmds;
bool record_fcntl = false;
}  // namespace

// Every fcntl of the library comes through here (it calls through the PLT).
extern "C" int fcntl(int fd, int cmd, ...) {
    static auto real = reinterpret_cast<int (*)(int, int, ...)>(dlsym(RTLD_NEXT, "fcntl"));
    va_list ap;
    va_start(ap, cmd);
    long arg = va_arg(ap, long);
    va_end(ap);
    if (record_fcntl) fcntl_cmds.push_back(cmd);
    return real(fd, cmd, arg);
}

namespace {

namespace zio = zelk::std::io;
using zelk::u8;
using zelk::usize;
using zelk::Vec;
using zelk::std::os::fd::BorrowedFd;
using zelk::std::os::fd::OwnedFd;
using zelk::std::sys::fd::unix::FileDesc;

struct Pipe {
    FileDesc r, w;
};
Pipe make_pipe() {
    int p[2];
    EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
    return Pipe{FileDesc::from_raw_fd(p[0]), FileDesc::from_raw_fd(p[1])};
}

TEST(OwnedFd, CloneLandsAtThreeOrAboveWithCloseOnExec) {
    Pipe p = make_pipe();
    // Park the standard descriptors high up, close them, and put them back.
    int saved[3];
    // The lowest free descriptor from 100 upwards is used, which keeps the saved copies out of the
    // range that the clone is expected to use.
    for (int i = 0; i < 3; ++i) saved[i] = ::fcntl(i, F_DUPFD_CLOEXEC, 100);
    for (int i = 0; i < 3; ++i) ::close(i);
    // With 0, 1 and 2 all free, a plain dup would return 0, so a result of 3 or more has to come
    // from an explicit lower limit.
    auto c = p.r.as_inner().try_clone();
    for (int i = 0; i < 3; ++i) {
        ::dup2(saved[i], i);
        ::close(saved[i]);
    }
    // Assertions wait until the standard streams are back, because a failure message needs them to
    // be seen.
    ASSERT_TRUE(c.is_ok());
    int fd = c.value().as_raw_fd();
    EXPECT_GE(fd, 3);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // Same open file description: what goes into the pipe comes out of the clone.
    ASSERT_EQ(::write(p.w.as_raw_fd(), "z", 1), 1);
    char ch = 0;
    EXPECT_EQ(::read(fd, &ch, 1), 1);
    EXPECT_EQ(ch, 'z');
}

TEST(OwnedFd, CloneOfAClosedDescriptorFails) {
    // The borrowed wrapper does not own the number, so nothing is closed afterwards. 987 is
    // expected not to be open, and the kernel's EBADF has to come through.
    auto r = BorrowedFd::borrow_raw(987).try_clone_to_owned();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(*r.error().raw_os_error(), EBADF);
}

TEST(OwnedFd, DropClosesOnceAndIgnoresErrors) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    {
        OwnedFd a = OwnedFd::from_raw_fd(p[0]);
        OwnedFd b = std::move(a);
        // -1 marks an owner that has been moved from. Without it both a and b would close the same
        // number.
        EXPECT_EQ(a.as_raw_fd(), -1);
    }
    // F_GETFD fails on a closed descriptor, so this shows that the end of the scope closed it.
    EXPECT_EQ(::fcntl(p[0], F_GETFD), -1);
    // Already closed elsewhere: the drop says nothing.
    ::close(p[1]);
    { OwnedFd c = OwnedFd::from_raw_fd(p[1]); }
    int raw;
    {
        int q[2];
        ASSERT_EQ(::pipe(q), 0);
        ::close(q[1]);
        OwnedFd d = OwnedFd::from_raw_fd(q[0]);
        // into_raw_fd gives up ownership, so the end of d's lifetime leaves the descriptor open
        // and the test has to close it itself.
        raw = std::move(d).into_raw_fd();
    }
    EXPECT_NE(::fcntl(raw, F_GETFD), -1);
    ::close(raw);
}

// -1 is what a moved-from owner holds, so it cannot also stand for an owned descriptor. The death
// test runs the call in a child process and matches its stderr.
TEST(OwnedFd, MinusOneIsRefused) { EXPECT_DEATH((void)OwnedFd::from_raw_fd(-1), "fd != -1"); }

TEST(FileDesc, DebugForms) {
    Pipe p = make_pipe();
    int n = p.r.as_raw_fd();
    std::string num = std::to_string(n);
    using zelk::core::fmt::format_args;
    EXPECT_EQ(io_test::format(format_args<"{:?}">(p.r)), "FileDesc(OwnedFd { fd: " + num + " })");
    EXPECT_EQ(io_test::format(format_args<"{:?}">(p.r.as_inner())), "OwnedFd { fd: " + num + " }");
    EXPECT_EQ(io_test::format(format_args<"{:?}">(p.r.as_fd())), "BorrowedFd { fd: " + num + " }");
}

TEST(FileDesc, SetCloexecCallsFcntlOnlyWhenNeeded) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);  // without close-on-exec
    FileDesc a = FileDesc::from_raw_fd(p[0]);
    FileDesc b = FileDesc::from_raw_fd(p[1]);
    fcntl_cmds.clear();
    record_fcntl = true;
    ASSERT_TRUE(a.set_cloexec().is_ok());
    ASSERT_TRUE(a.set_cloexec().is_ok());
    record_fcntl = false;
    // The first call reads the flags and sets the missing one. The second reads them, finds the
    // flag set and stops, so the list holds two F_GETFD but only one F_SETFD.
    EXPECT_EQ(fcntl_cmds, (std::vector<int>{F_GETFD, F_SETFD, F_GETFD}));
    EXPECT_NE(::fcntl(a.as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
    // Close-on-exec belongs to a single descriptor, so the other end of the pipe must be
    // unchanged.
    EXPECT_EQ(::fcntl(b.as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(FileDesc, SetNonblocking) {
    Pipe p = make_pipe();
    ASSERT_TRUE(p.r.set_nonblocking(true).is_ok());
    EXPECT_NE(::fcntl(p.r.as_raw_fd(), F_GETFL) & O_NONBLOCK, 0);
    u8 b;
    auto r = p.r.read(zelk::Slice<u8>{&b, 1});
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), zio::ErrorKind::WouldBlock);
    ASSERT_TRUE(p.r.set_nonblocking(false).is_ok());
    EXPECT_EQ(::fcntl(p.r.as_raw_fd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(FileDesc, VectoredCallsPassAtMost1024Buffers) {
    Pipe p = make_pipe();
    // Linux takes at most 1024 buffers in one vectored call and rejects a longer list outright.
    // The library therefore has to pass a prefix of the 2000 and report a short count.
    std::string data(2000, 'v');
    std::vector<zio::IoSlice> out;
    for (size_t i = 0; i < 2000; ++i)
        out.push_back(zio::IoSlice{reinterpret_cast<const u8*>(&data[i]), 1});
    auto w = p.w.write_vectored(zelk::Slice<const zio::IoSlice>{out.data(), out.size()});
    ASSERT_TRUE(w.is_ok());
    EXPECT_EQ(w.value(), 1024u);
    // 1024 + 976 = 2000 bytes are now in the pipe, so the count of 1024 read below comes from the
    // buffer limit and not from a lack of data.
    ASSERT_TRUE(p.w.write(io_test::bytes(std::string(976, 'v'))).is_ok());
    std::string back(2000, '\0');
    std::vector<zio::IoSliceMut> in;
    for (size_t i = 0; i < 2000; ++i)
        in.push_back(zio::IoSliceMut{reinterpret_cast<u8*>(&back[i]), 1});
    auto r = p.r.read_vectored(zelk::Slice<const zio::IoSliceMut>{in.data(), in.size()});
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), 1024u);
}

TEST(FileDesc, ReadToEndOfAnEmptyClosedPipeAllocatesNothing) {
    Pipe p = make_pipe();
    { FileDesc gone = std::move(p.w); }
    Vec<u8> v;
    auto r = p.r.read_to_end(v);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), 0u);
    // End of stream has to be noticed before the vector reserves any room.
    EXPECT_EQ(v.capacity(), 0u);
}

TEST(FileDesc, ReadToEndIntoAnExactlyFittingVector) {
    Pipe p = make_pipe();
    std::string data(100, 'd');
    ASSERT_TRUE(zio::write_all(p.w, io_test::bytes(data)).is_ok());
    { FileDesc gone = std::move(p.w); }
    // After 100 bytes the vector is full, yet one more read is needed to see the end of the
    // stream. That read must not make the vector grow.
    Vec<u8> v = Vec<u8>::with_capacity(100);
    EXPECT_EQ(p.r.read_to_end(v).value(), 100u);
    EXPECT_EQ(v.capacity(), 100u);
}

TEST(FileDesc, PositionedReadsAndWritesLeaveTheOffset) {
    // mkstemp writes the generated name over the X characters, so this has to be a modifiable
    // array. The name is unlinked right after opening; the file lives on through its descriptor
    // and leaves nothing to clean up.
    char path[] = "/tmp/zelk-fd-XXXXXX";
    int raw = ::mkstemp(path);
    ASSERT_GE(raw, 0);
    ::unlink(path);
    FileDesc f = FileDesc::from_raw_fd(raw);
    ASSERT_TRUE(zio::write_all(f, io_test::bytes("0123456789")).is_ok());
    // The file now holds 01AB456789, so four bytes from offset 1 are "1AB4".
    EXPECT_EQ(f.write_at(io_test::bytes("AB"), 2).value(), 2u);
    std::string got(4, '\0');
    EXPECT_EQ(f.read_at(io_test::mut_bytes(got), 1).value(), 4u);
    EXPECT_EQ(got, "1AB4");
    // The ten bytes written sequentially left the offset at 10, and neither positioned call may
    // have moved it.
    EXPECT_EQ(::lseek(raw, 0, SEEK_CUR), 10);
    zelk::core::io::BorrowedBuf bb = zelk::core::io::BorrowedBuf::from(io_test::mut_bytes(got));
    // One byte counts as already filled, so only 3 of the 4 are free. Reading at offset 7 adds
    // "789" after the "1" that was there.
    bb.filled = 1;
    ASSERT_TRUE(f.read_buf_at(bb, 7).is_ok());
    EXPECT_EQ(bb.filled, 4u);
    EXPECT_EQ(got, "1789");
}

// The handler can be empty, but it has to exist: by default SIGALRM would end the process, and an
// ignored signal would not interrupt the read.
void on_alarm(int) {}

TEST(FileDesc, InterruptedReadReturnsEintrButReadToEndRetries) {
    struct sigaction sa = {};
    sa.sa_handler = on_alarm;  // no SA_RESTART
    struct sigaction old;
    ASSERT_EQ(::sigaction(SIGALRM, &sa, &old), 0);
    Pipe p = make_pipe();
    struct itimerval t = {};
    // With no repeat interval set, the timer fires once, 50 ms after it is started.
    t.it_value.tv_usec = 50000;
    ::setitimer(ITIMER_REAL, &t, nullptr);
    u8 b;
    auto r = p.r.read(zelk::Slice<u8>{&b, 1});
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(*r.error().raw_os_error(), EINTR);

    // The alarm lands while read_to_end waits; the writer follows later.
    int wfd = std::move(p.w).into_raw_fd();
    std::thread writer([wfd] {
        ::usleep(200000);
        ssize_t n = ::write(wfd, "late", 4);
        (void)n;
        ::close(wfd);
    });
    ::setitimer(ITIMER_REAL, &t, nullptr);
    Vec<u8> v;
    auto all = p.r.read_to_end(v);
    // The join comes before the assertions, because leaving the test with a joinable thread would
    // terminate the whole process.
    writer.join();
    ::sigaction(SIGALRM, &old, nullptr);
    ASSERT_TRUE(all.is_ok());
    EXPECT_EQ(all.value(), 4u);
}

TEST(FileDesc, DuplicateIsANewOwner) {
    Pipe p = make_pipe();
    // The duplicate has its own number but refers to the same pipe, so what is written through it
    // arrives at p.r.
    auto d = p.w.duplicate();
    ASSERT_TRUE(d.is_ok());
    EXPECT_NE(d.value().as_raw_fd(), p.w.as_raw_fd());
    EXPECT_GE(d.value().as_raw_fd(), 3);
    ASSERT_TRUE(zio::write_all(d.value(), io_test::bytes("x")).is_ok());
    u8 b = 0;
    EXPECT_EQ(p.r.read(zelk::Slice<u8>{&b, 1}).value(), 1u);
}

}  // namespace
