// Unix-domain streams, listeners and datagrams over path names in a
// temporary directory and over abstract names: connecting, addresses, peer
// credentials, the broken-pipe error, options and Debug forms.
#include "support.hpp"

#include <errno.h>
#include <sys/socket.h>

namespace {

using namespace unix_net_test;
using zelk::core::time::Duration;
using zelk::std::io::ErrorKind;

// Reads until n bytes have arrived, since a stream may deliver one write in several pieces. It
// stops early at end of stream or on an error and returns what it has, so callers notice either
// one as a shorter string. On a blocking socket without a timeout it waits for as long as the peer
// stays open and silent.
std::string read_n(zu::UnixStream& s, size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
        auto r = s.read({reinterpret_cast<zelk::u8*>(out.data()) + got, n - got});
        if (r.is_err() || r.value() == 0) break;
        got += r.value();
    }
    out.resize(got);
    return out;
}

TEST(UnixStream, PathNameListener) {
    TempDir dir;
    std::string where = dir.join("sock");
    auto l = zu::UnixListener::bind(path_of(where));
    ASSERT_TRUE(l.is_ok()) << error_text(l.error());
    EXPECT_EQ(debug(l.value().local_addr().value()), "\"" + where + "\" (pathname)");
    // Connecting before accept works in a single thread, because the kernel completes the
    // connection by queueing it on the listener.
    auto c = zu::UnixStream::connect(path_of(where));
    ASSERT_TRUE(c.is_ok());
    auto a = l.value().accept();
    ASSERT_TRUE(a.is_ok());
    // The client was never bound to a name, so the listener sees no address for it. The client, in
    // turn, sees the listener's path as its peer.
    EXPECT_TRUE(a.value().addr.is_unnamed());
    EXPECT_EQ(debug(c.value().peer_addr().value()), "\"" + where + "\" (pathname)");
    auto& server = a.value().stream;
    ASSERT_TRUE(zelk::std::io::write_all(c.value(), bytes("over a path")).is_ok());
    EXPECT_EQ(read_n(server, 11), "over a path");

    // Both ends live in this process, so the peer's ids must equal our own.
    auto cred = server.peer_cred();
    ASSERT_TRUE(cred.is_ok());
    EXPECT_EQ(cred.value().get_pid(), getpid());
    EXPECT_EQ(cred.value().get_uid(), getuid());
    EXPECT_EQ(cred.value().get_gid(), getgid());

    // The Debug text includes the descriptor number, which differs between runs, so the expected
    // string is built from the live socket.
    EXPECT_EQ(debug(c.value()), "UnixStream { fd: " + std::to_string(c.value().as_raw_fd()) +
                                    ", local: (unnamed), peer: \"" + where + "\" (pathname) }");
    EXPECT_EQ(debug(l.value()), "UnixListener { fd: " + std::to_string(l.value().as_raw_fd()) +
                                    ", local: \"" + where + "\" (pathname) }");

    // The path is taken: a second bind fails, and a missing one refuses.
    auto again = zu::UnixListener::bind(path_of(where));
    ASSERT_TRUE(again.is_err());
    EXPECT_EQ(again.error().kind(), ErrorKind::AddrInUse);
    auto missing = zu::UnixStream::connect(path_of(dir.join("missing")));
    ASSERT_TRUE(missing.is_err());
    // No socket file exists at that path, so the error is NotFound; a refused connection would
    // need an existing file that nobody listens on.
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
    // 200 bytes exceed the 107 allowed. The text is the library's own, which shows that connect
    // goes through the same length check as from_pathname.
    auto too_long = zu::UnixStream::connect(path_of(std::string(200, 'x')));
    ASSERT_TRUE(too_long.is_err());
    EXPECT_EQ(error_text(too_long.error()), "path must be shorter than SUN_LEN");
}

TEST(UnixStream, AbstractListenerAndIncoming) {
    // Abstract names have no file and do not live in a temporary directory, so the process id in
    // the name is what keeps parallel runs apart.
    std::string name = abstract_name("stream");
    auto addr = zu::SocketAddr::from_abstract_name(bytes(name)).value();
    auto l = zu::UnixListener::bind_addr(addr);
    ASSERT_TRUE(l.is_ok()) << error_text(l.error());
    auto c = zu::UnixStream::connect_addr(addr);
    ASSERT_TRUE(c.is_ok());
    auto in = l.value().incoming();
    // Each step of the iterator accepts one connection. The client is already queued, so this
    // returns at once instead of blocking.
    auto s = in.next();
    ASSERT_TRUE(s.is_some() && s->is_ok());
    // The kernel's form begins with 0; the name comes back without it.
    auto peer = c.value().peer_addr();
    ASSERT_TRUE(peer.is_ok());
    auto got = peer.value().as_abstract_name();
    ASSERT_TRUE(got.is_some());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got->ptr), got->len), name);
    EXPECT_EQ(debug(peer.value()), "\"" + name + "\" (abstract)");
}

// Without MSG_NOSIGNAL on each form of send these would end the process.
TEST(UnixStream, ClosedPeerIsBrokenPipe) {
    auto p = zu::UnixStream::pair();
    ASSERT_TRUE(p.is_ok());
    { auto gone = std::move(p.value().second); }
    // The other end was moved into a block of its own and closed when that block ended, so each
    // send below meets a closed peer.
    auto& s = p.value().first;
    auto w = s.write(bytes("x"));
    ASSERT_TRUE(w.is_err());
    EXPECT_EQ(w.error().kind(), ErrorKind::BrokenPipe);
    // The vectored write and the send with ancillary data are tried separately, because each form
    // of send has to suppress the signal itself.
    zelk::std::io::IoSlice one = zelk::std::io::IoSlice::new_(zelk::Str("x"));
    auto v = s.write_vectored({&one, 1});
    ASSERT_TRUE(v.is_err());
    EXPECT_EQ(v.error().kind(), ErrorKind::BrokenPipe);
    zelk::u8 buf[64];
    zu::SocketAncillary anc({buf, sizeof buf});
    // Descriptor 0 is attached only to have some control data to send. The kernel looks it up
    // while sending, so standard input has to be open.
    int fd = 0;
    ASSERT_TRUE(anc.add_fds({&fd, 1}));
    auto a = s.send_vectored_with_ancillary({&one, 1}, anc);
    ASSERT_TRUE(a.is_err());
    EXPECT_EQ(a.error().kind(), ErrorKind::BrokenPipe);
}

TEST(UnixStream, SharedOptions) {
    auto p = zu::UnixStream::pair();
    ASSERT_TRUE(p.is_ok());
    auto& a = p.value().first;
    auto& b = p.value().second;
    EXPECT_EQ(debug(a), "UnixStream { fd: " + std::to_string(a.as_raw_fd()) +
                            ", local: (unnamed), peer: (unnamed) }");
    // To the kernel a timeout of zero means waiting forever, the opposite of what a caller would
    // expect, so it is refused before it gets there.
    auto zero = a.set_read_timeout(zelk::Some(Duration()));
    ASSERT_TRUE(zero.is_err());
    EXPECT_EQ(error_text(zero.error()), "cannot set a 0 duration timeout");
    ASSERT_TRUE(a.set_read_timeout(zelk::Some(Duration::from_millis(20))).is_ok());
    zelk::u8 byte;
    // Nothing has been sent yet, so the read gives up after 20 milliseconds. An expired timeout is
    // reported as WouldBlock, just as on a non-blocking socket.
    auto r = a.read({&byte, 1});
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), ErrorKind::WouldBlock);
    ASSERT_TRUE(a.set_passcred(true).is_ok());
    EXPECT_TRUE(a.passcred().value());
    ASSERT_TRUE(a.set_passcred(false).is_ok());
    EXPECT_FALSE(a.passcred().value());
    EXPECT_TRUE(a.take_error().value().is_none());
    // The clone is a second descriptor for the same socket, so what is written through it arrives
    // at a like data from b.
    auto clone = b.try_clone();
    ASSERT_TRUE(clone.is_ok());
    ASSERT_TRUE(zelk::std::io::write_all(clone.value(), bytes("cl")).is_ok());
    EXPECT_EQ(read_n(a, 2), "cl");
    // Shutting down b ends sending for the clone as well. Both descriptors stay open, so the end
    // of stream that a sees comes from the shutdown and not from a close.
    ASSERT_TRUE(b.shutdown(zelk::std::net::common::Shutdown::Write).is_ok());
    EXPECT_EQ(read_n(a, 1), "");
    // Nothing was sent the other way.
    ASSERT_TRUE(b.set_nonblocking(true).is_ok());
    // Only b's sending side was shut down. It can still receive, so an empty queue gives
    // WouldBlock and not an end of stream.
    auto nothing = b.peek({&byte, 1});
    ASSERT_TRUE(nothing.is_err());
    EXPECT_EQ(nothing.error().kind(), ErrorKind::WouldBlock);
}

// SO_MARK needs CAP_NET_ADMIN; when it is allowed, the kernel holds the value.
TEST(UnixStream, MarkReachesTheKernel) {
    auto p = zu::UnixStream::pair();
    ASSERT_TRUE(p.is_ok());
    auto& a = p.value().first;
    auto mark = a.set_mark(0x2a);
    if (mark.is_err() && mark.error().raw_os_error().unwrap_or(0) == ENOPROTOOPT &&
        zelk_test::under_emulator())
        GTEST_SKIP() << "qemu-user does not pass SO_MARK on to the kernel";
    // Without the privilege the test can only check that the refusal has the right kind, and it
    // ends there.
    if (mark.is_err()) {
        EXPECT_EQ(mark.error().kind(), ErrorKind::PermissionDenied) << error_text(mark.error());
        return;
    }
    int got = 0;
    socklen_t len = sizeof got;
    // Asks the kernel directly instead of the library, so a value that was merely remembered in
    // the wrapper would not pass.
    ASSERT_EQ(getsockopt(a.as_raw_fd(), SOL_SOCKET, SO_MARK, &got, &len), 0);
    EXPECT_EQ(got, 0x2a);
}

TEST(UnixDatagram, AddressesAndTruncation) {
    TempDir dir;
    auto a = zu::UnixDatagram::bind(path_of(dir.join("a")));
    ASSERT_TRUE(a.is_ok());
    auto b = zu::UnixDatagram::bind(path_of(dir.join("b")));
    ASSERT_TRUE(b.is_ok());
    // A datagram that never arrives makes the test fail after five seconds instead of hanging.
    ASSERT_TRUE(b.value().set_read_timeout(zelk::Some(Duration::from_secs(5))).is_ok());
    EXPECT_EQ(a.value().send_to(bytes("hi"), path_of(dir.join("b"))).value(), 2u);
    zelk::u8 buf[16];
    // Peeking leaves the datagram in the queue, so the recv_from below gets the same one.
    auto peeked = b.value().peek_from({buf, sizeof buf});
    ASSERT_TRUE(peeked.is_ok());
    EXPECT_EQ(peeked.value().count, 2u);
    auto got = b.value().recv_from({buf, sizeof buf});
    ASSERT_TRUE(got.is_ok());
    // The receiver learns the sender's path because a was bound; the unbound sender further down
    // has none to give.
    EXPECT_EQ(debug(got.value().from), "\"" + dir.join("a") + "\" (pathname)");

    // An unbound sender is unnamed (the kernel gives no address at all).
    auto u = zu::UnixDatagram::unbound();
    ASSERT_TRUE(u.is_ok());
    ASSERT_TRUE(u.value().send_to(bytes("anon"), path_of(dir.join("b"))).is_ok());
    got = b.value().recv_from({buf, sizeof buf});
    ASSERT_TRUE(got.is_ok());
    EXPECT_TRUE(got.value().from.is_unnamed());

    // Connected; a datagram longer than the buffers is reported cut short.
    ASSERT_TRUE(u.value().connect(path_of(dir.join("b"))).is_ok());
    EXPECT_EQ(debug(u.value().peer_addr().value()), "\"" + dir.join("b") + "\" (pathname)");
    ASSERT_TRUE(u.value().send(bytes("0123456789")).is_ok());
    zelk::std::io::IoSliceMut small{buf, 4};
    // An empty control buffer is allowed when no ancillary data is wanted.
    zu::SocketAncillary none({nullptr, 0});
    auto t = b.value().recv_vectored_with_ancillary({&small, 1}, none);
    ASSERT_TRUE(t.is_ok());
    // Of the ten bytes sent, "0123" is delivered and the other six are dropped, because a datagram
    // is never continued in a later read.
    EXPECT_EQ(t.value().count, 4u);
    EXPECT_TRUE(t.value().truncated);
    // No control data was sent, so its flag stays clear while the data's flag is set.
    EXPECT_FALSE(none.truncated());
    EXPECT_EQ(debug(b.value()), "UnixDatagram { fd: " + std::to_string(b.value().as_raw_fd()) +
                                    ", local: \"" + dir.join("b") + "\" (pathname) }");

    auto pair = zu::UnixDatagram::pair();
    ASSERT_TRUE(pair.is_ok());
    ASSERT_TRUE(pair.value().first.send(bytes("pp")).is_ok());
    // The same two bytes are counted twice, first by peek and then by recv, which removes them.
    EXPECT_EQ(pair.value().second.peek({buf, sizeof buf}).value(), 2u);
    EXPECT_EQ(pair.value().second.recv({buf, sizeof buf}).value(), 2u);
}

}  // namespace
