// TCP over loopback: connecting, accepting and echoing; the broken-pipe
// error instead of SIGPIPE; connect with a timeout through each of its
// outcomes; options and timeouts as the kernel receives them; Debug forms.
//
// connect(2) and setsockopt(2) are wrapped by definitions in this program,
// which the library reaches through the PLT: the wrappers record what the
// library asked for and, when a test says so, change what connect reports.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "../../core/format_to_string.hpp"
#include "std/src/net/mod.hpp"
#include "support/panic.hpp"

namespace {

// The tests open listeners on loopback ports picked by the kernel, connect clients to them and
// check what the library reports. The interposed connect follows connect_mode: InProgress makes
// the real call but claims it is pending, AtOnce waits out a pending call and reports success, and
// NeverSent claims to be pending without entering the kernel. The interposed setsockopt notes the
// latest socket timeout and forwards the call, so getters still read kernel state. These globals
// are shared, so a test that changes connect_mode has to restore Real before ordinary connections
// are made again.
enum class ConnectMode { Real, InProgress, AtOnce, NeverSent };
ConnectMode connect_mode = ConnectMode::Real;
// The -1 values mean that no timeout has been captured yet; the wrapper updates this and the
// option name together.
timeval last_timeval{-1, -1};
int last_timeval_name = -1;

}  // namespace

extern "C" int connect(int fd, const struct sockaddr* addr, socklen_t len) {
    using Fn = int (*)(int, const struct sockaddr*, socklen_t);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "connect"));
    // This returns before the real connect, so the descriptor stays an unconnected socket and a
    // later poll on it has no handshake to wait for.
    if (connect_mode == ConnectMode::NeverSent) {
        errno = EINPROGRESS;
        return -1;
    }
    int r = real(fd, addr, len);
    // The real result is hidden even when it was immediate success, which forces the caller onto
    // its path for pending connections.
    if (connect_mode == ConnectMode::InProgress) {
        errno = EINPROGRESS;
        return -1;
    }
    // Other results, such as a refusal, fall through unchanged. A pending socket turns writable
    // once its handshake ends, so waiting for POLLOUT makes the 0 look like a connect that
    // completed synchronously.
    if (connect_mode == ConnectMode::AtOnce && r == -1 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 5000);
        return 0;
    }
    return r;
}

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t len) {
    using Fn = int (*)(int, int, int, const void*, socklen_t);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "setsockopt"));
    // The length check comes before the copy, so memcpy reads a full timeval only where the caller
    // supplied one. Other options pass through unrecorded.
    if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO) &&
        len == sizeof(timeval)) {
        std::memcpy(&last_timeval, value, sizeof last_timeval);
        last_timeval_name = name;
    }
    return real(fd, level, name, value, len);
}

namespace {

namespace zn = zelk::std::net;
namespace zf = zelk::core::fmt;
using zelk::core::time::Duration;
using zelk::std::io::ErrorKind;
using zelk_test::format;

zelk::Slice<const zelk::u8> bytes(const char* s) {
    return {reinterpret_cast<const zelk::u8*>(s), std::strlen(s)};
}

std::string error_text(const zelk::std::io::Error& e) { return format(zf::format_args<"{}">(e)); }

// Port 0 lets the kernel pick a free port, so listeners do not collide with one another. Callers
// learn the real port from local_addr().
zn::TcpListener listen_v4() {
    auto l = zn::TcpListener::bind("127.0.0.1:0");
    EXPECT_TRUE(l.is_ok());
    return std::move(l.value());
}

struct Pair {
    zn::TcpStream client;
    zn::TcpStream server;
};

// Connecting before accepting works in one thread, because the kernel finishes a loopback
// handshake into the listener's queue without waiting for accept. The listener must have no older
// connection queued, or accept would return that one instead.
Pair connected(const zn::TcpListener& l) {
    auto addr = l.local_addr().value();
    auto c = zn::TcpStream::connect(addr);
    EXPECT_TRUE(c.is_ok());
    auto s = l.accept();
    EXPECT_TRUE(s.is_ok());
    // accept reports the client's own local address as its peer, so equality shows that the two
    // streams are ends of the same connection.
    EXPECT_EQ(s.value().addr, c.value().local_addr().value());
    return Pair{std::move(c.value()), std::move(s.value().stream)};
}

// A TCP read may return fewer bytes than asked for, so this loops until n bytes have arrived. An
// error or end of stream stops it early and the string shrinks to what was received, so callers
// see a failure as a short or empty string.
std::string read_some(zn::TcpStream& s, size_t n) {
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

TEST(Tcp, EchoOverBothFamilies) {
    for (const char* where : {"127.0.0.1:0", "[::1]:0"}) {
        auto l = zn::TcpListener::bind(where);
        // Only a failed IPv6 bind skips the test; a failed IPv4 bind goes on to the assertion
        // below.
        if (l.is_err() && std::string(where) == "[::1]:0") {
            GTEST_SKIP() << "no IPv6 loopback: " << error_text(l.error());
        }
        ASSERT_TRUE(l.is_ok()) << where;
        auto addr = l.value().local_addr().value();
        EXPECT_NE(addr.port(), 0);
        EXPECT_TRUE(addr.ip().is_loopback());
        Pair p = connected(l.value());
        EXPECT_EQ(p.client.peer_addr().value(), addr);
        ASSERT_TRUE(zelk::std::io::write_all(p.client, bytes("ping over tcp")).is_ok());
        char buf[4];
        // Peeking leaves the bytes queued, so the read after it still gets all 13 of them,
        // starting with these 4.
        EXPECT_EQ(p.server.peek({reinterpret_cast<zelk::u8*>(buf), 4}).value(), 4u);
        EXPECT_EQ(read_some(p.server, 13), "ping over tcp");
        zelk::std::io::IoSlice parts[] = {zelk::std::io::IoSlice::new_(zelk::Str("ab")),
                                          zelk::std::io::IoSlice::new_(zelk::Str("cd"))};
        // Both slices go out in one call, and the count is their sum, 2 + 2.
        EXPECT_EQ(p.server.write_vectored({parts, 2}).value(), 4u);
        EXPECT_EQ(read_some(p.client, 4), "abcd");
        // Shutting the write side down is the end of the stream for the peer.
        ASSERT_TRUE(p.client.shutdown(zn::Shutdown::Write).is_ok());
        EXPECT_EQ(read_some(p.server, 1), "");
    }
}

// Without MSG_NOSIGNAL on every send, these writes would end the process.
TEST(Tcp, ClosedPeerIsBrokenPipeNotSigpipe) {
    auto l = listen_v4();
    // The plain and the vectored write are tried on separate connections, because the first round
    // leaves its connection broken.
    for (bool vectored : {false, true}) {
        Pair p = connected(l);
        { zn::TcpStream gone = std::move(p.server); }
        // Other is not among the accepted kinds, so the check after the loop fails if no write
        // ever reports an error.
        ErrorKind kind = ErrorKind::Other;
        std::string chunk(4096, 'x');
        zelk::std::io::IoSlice one =
            zelk::std::io::IoSlice::new_(zelk::Str(chunk.data(), chunk.size()));
        // The first write may still be accepted; the reset follows it.
        for (int i = 0; i < 100; ++i) {
            auto r =
                vectored ? p.client.write_vectored({&one, 1}) : p.client.write({one.base, one.len});
            if (r.is_err()) {
                kind = r.error().kind();
                break;
            }
            // The pause gives the peer's reset time to arrive. With 100 rounds the loop sleeps for
            // about a tenth of a second at the least before giving up.
            usleep(1000);
        }
        EXPECT_TRUE(kind == ErrorKind::BrokenPipe || kind == ErrorKind::ConnectionReset)
            << static_cast<int>(kind);
        // A pending reset is reported once and then cleared. The next write finds the connection
        // closed and gets EPIPE, so BrokenPipe is the one kind accepted here, while the first
        // failure may be either of two.
        auto again =
            vectored ? p.client.write_vectored({&one, 1}) : p.client.write({one.base, one.len});
        ASSERT_TRUE(again.is_err());
        EXPECT_EQ(again.error().kind(), ErrorKind::BrokenPipe);
    }
}

TEST(Tcp, ConnectTimeoutOutcomes) {
    auto l = listen_v4();
    auto addr = l.local_addr().value();

    // A refused connection reports the OS error, found through SO_ERROR.
    zn::SocketAddr closed = addr;
    {
        // The probe listener closes at the end of this block, which leaves a port number that was
        // just valid but has nobody listening on it.
        auto probe = listen_v4();
        closed = probe.local_addr().value();
    }
    auto refused = zn::TcpStream::connect_timeout(closed, Duration::from_secs(5));
    ASSERT_TRUE(refused.is_err());
    EXPECT_EQ(refused.error().kind(), ErrorKind::ConnectionRefused);

    auto ok = zn::TcpStream::connect_timeout(addr, Duration::from_secs(5));
    ASSERT_TRUE(ok.is_ok());
    EXPECT_EQ(ok.value().peer_addr().value(), addr);
    // Blocking again afterwards: a read with nothing to read times out
    // rather than failing with WouldBlock.
    ASSERT_TRUE(ok.value().set_read_timeout(zelk::Some(Duration::from_millis(20))).is_ok());
    zelk::u8 b;
    auto r = ok.value().read({&b, 1});
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), ErrorKind::WouldBlock);  // EAGAIN after SO_RCVTIMEO

    // A zero timeout: fine when connect(2) completes at once, refused when
    // it is in progress.
    connect_mode = ConnectMode::AtOnce;
    auto at_once = zn::TcpStream::connect_timeout(addr, Duration());
    connect_mode = ConnectMode::InProgress;
    auto in_progress = zn::TcpStream::connect_timeout(addr, Duration());
    // The mode is restored before the assertions, because a failing ASSERT returns from the test
    // and would leave later tests with a faked connect.
    connect_mode = ConnectMode::Real;
    EXPECT_TRUE(at_once.is_ok());
    ASSERT_TRUE(in_progress.is_err());
    EXPECT_EQ(error_text(in_progress.error()), "cannot set a 0 duration timeout");
    EXPECT_EQ(in_progress.error().kind(), ErrorKind::InvalidInput);
    // The connections made above are already queued on the listener, so these two accepts do not
    // wait.
    for (int i = 0; i < 2; ++i) (void)l.accept();
}

// A socket that never sent a SYN polls as hung up, without a pending error.
TEST(Tcp, ConnectTimeoutHangUpWithoutError) {
    auto l = listen_v4();
    connect_mode = ConnectMode::NeverSent;
    auto r = zn::TcpStream::connect_timeout(l.local_addr().value(), Duration::from_secs(5));
    // Restored at once, ahead of the ASSERT that could leave the test early.
    connect_mode = ConnectMode::Real;
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(error_text(r.error()), "no error set after POLLHUP");
    EXPECT_EQ(r.error().kind(), ErrorKind::Uncategorized);
}

// With the accept queue full, the kernel drops further handshakes, so the
// connection stays pending until the timeout.
TEST(Tcp, ConnectTimeoutExpires) {
    auto l = listen_v4();
    // Calling listen again on a listening socket changes its backlog. Linux still admits a
    // connection with a backlog of 0 before it counts the queue as full, so the loop below has to
    // tolerate some successes.
    ASSERT_EQ(::listen(l.as_raw_fd(), 0), 0);
    auto addr = l.local_addr().value();
    // The connected streams are held rather than dropped, so their connections stay open while the
    // queue fills.
    std::vector<zn::TcpStream> queued;
    zelk::std::io::Result<zn::TcpStream> r =
        zn::TcpStream::connect_timeout(addr, Duration::from_millis(200));
    // The loop stops at the first failure. The bound of 4 further attempts makes a queue that
    // never fills end in a failed assertion instead of an endless loop.
    for (int i = 0; i < 4 && r.is_ok(); ++i) {
        queued.push_back(std::move(r.value()));
        r = zn::TcpStream::connect_timeout(addr, Duration::from_millis(200));
    }
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(error_text(r.error()), "connection timed out");
    EXPECT_EQ(r.error().kind(), ErrorKind::TimedOut);
}

TEST(Tcp, TimeoutsAsTheKernelReceivesThem) {
    auto l = listen_v4();
    Pair p = connected(l);
    // To the kernel a zero timeout means no limit, the opposite of what a caller passing zero
    // would expect, so it is refused. None is the way to remove a timeout.
    auto zero = p.client.set_read_timeout(zelk::Some(Duration()));
    ASSERT_TRUE(zero.is_err());
    EXPECT_EQ(error_text(zero.error()), "cannot set a 0 duration timeout");

    // A timeval of {0, 0} would switch the timeout off, so 500 ns, which truncates to 0
    // microseconds, is sent as 1. With 3 s and 999 ns the remainder also truncates to 0, but the
    // seconds already keep the value from being zero.
    struct {
        Duration d;
        long sec, usec;
    } cases[] = {
        {Duration::from_nanos(500), 0, 1},   // under a microsecond: one
        {Duration::from_nanos(1999), 0, 1},  // truncated to whole microseconds
        {Duration::new_(2, 500'000'000), 2, 500000},
        {Duration::new_(3, 999), 3, 0},  // whole seconds keep a zero remainder
    };
    for (auto& c : cases) {
        ASSERT_TRUE(p.client.set_write_timeout(zelk::Some(c.d)).is_ok());
        // Checking the option name as well catches a write timeout that is sent as a read timeout.
        EXPECT_EQ(last_timeval_name, SO_SNDTIMEO);
        EXPECT_EQ(last_timeval.tv_sec, c.sec);
        EXPECT_EQ(last_timeval.tv_usec, c.usec);
    }
    ASSERT_TRUE(p.client.set_read_timeout(zelk::Some(Duration::from_millis(1500))).is_ok());
    EXPECT_EQ(last_timeval_name, SO_RCVTIMEO);
    // This value comes back from the kernel, not from a copy in the stream: 1500 ms goes down as 1
    // s and 500000 microseconds and has to be put together again.
    auto back = p.client.read_timeout();
    ASSERT_TRUE(back.is_ok() && back.value().is_some());
    EXPECT_EQ(*back.value(), Duration::from_millis(1500));
    ASSERT_TRUE(p.client.set_read_timeout(zelk::None).is_ok());
    // None travels as {0, 0}, the kernel's form for no limit, and read_timeout() turns that back
    // into none.
    EXPECT_EQ(last_timeval.tv_sec, 0);
    EXPECT_EQ(last_timeval.tv_usec, 0);
    EXPECT_TRUE(p.client.read_timeout().value().is_none());
    EXPECT_TRUE(p.server.write_timeout().value().is_none());
}

TEST(Tcp, Options) {
    auto l = listen_v4();
    Pair p = connected(l);
    auto& s = p.client;
    ASSERT_TRUE(s.set_nodelay(true).is_ok());
    EXPECT_TRUE(s.nodelay().value());
    // Switching the option off again would expose a getter that reports true regardless.
    ASSERT_TRUE(s.set_nodelay(false).is_ok());
    EXPECT_FALSE(s.nodelay().value());
    ASSERT_TRUE(s.set_keepalive(true).is_ok());
    EXPECT_TRUE(s.keepalive().value());
    ASSERT_TRUE(s.set_ttl(42).is_ok());
    EXPECT_EQ(s.ttl().value(), 42u);
    ASSERT_TRUE(s.set_quickack(true).is_ok());
    EXPECT_TRUE(s.quickack().value());
    ASSERT_TRUE(l.set_ttl(7).is_ok());
    EXPECT_EQ(l.ttl().value(), 7u);

    EXPECT_TRUE(s.linger().value().is_none());
    // 2^40 seconds does not fit the int that holds the linger time. The value is capped at
    // 0x7fffffff; a plain cast would keep the low 32 bits, which are all 0.
    ASSERT_TRUE(s.set_linger(zelk::Some(Duration::from_secs(std::uint64_t{1} << 40))).is_ok());
    EXPECT_EQ(*s.linger().value(), Duration::from_secs(0x7fffffff));
    // The linger time is held in whole seconds, so 3.9 s becomes 3, truncated and not rounded.
    ASSERT_TRUE(s.set_linger(zelk::Some(Duration::new_(3, 900'000'000))).is_ok());
    EXPECT_EQ(*s.linger().value(), Duration::from_secs(3));
    ASSERT_TRUE(s.set_linger(zelk::None).is_ok());
    EXPECT_TRUE(s.linger().value().is_none());

    // The kernel keeps this delay as a number of retransmissions and reports a time computed from
    // it, so no exact value can be expected. A result above 0 still shows that 2^40 was not cut
    // down to its zero low bits, which would turn the option off.
    ASSERT_TRUE(p.server.set_deferaccept(Duration::from_secs(std::uint64_t{1} << 40)).is_ok());
    EXPECT_GT(p.server.deferaccept().value().as_secs(), 0u);

    auto v6 = zn::TcpListener::bind("[::1]:0");
    if (v6.is_ok()) {
        EXPECT_TRUE(v6.value().only_v6().is_ok());
        auto err = v6.value().set_only_v6(false);  // refused once bound
        // Both outcomes pass: the kernel refuses the change on a bound socket, or it accepts it
        // and the getter then has to report false.
        EXPECT_TRUE(err.is_err() || !v6.value().only_v6().value());
    }

    // Non-blocking: nothing to read is WouldBlock; the pending error is none.
    ASSERT_TRUE(p.server.set_nonblocking(true).is_ok());
    zelk::u8 b;
    auto r = p.server.read({&b, 1});
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), ErrorKind::WouldBlock);
    EXPECT_TRUE(p.server.take_error().value().is_none());
    // Blocking mode has to be back before the last read of this test, which might otherwise fail
    // with WouldBlock before the clone's bytes arrive.
    ASSERT_TRUE(p.server.set_nonblocking(false).is_ok());

    // A clone writes to the same connection and is close-on-exec.
    auto clone = s.try_clone();
    ASSERT_TRUE(clone.is_ok());
    // Descriptors 0 to 2 belong to the standard streams, so a clone must not land there even when
    // one of them is free.
    EXPECT_GE(clone.value().as_raw_fd(), 3);
    EXPECT_NE(fcntl(clone.value().as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(s.as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_TRUE(zelk::std::io::write_all(clone.value(), bytes("via clone")).is_ok());
    EXPECT_EQ(read_some(p.server, 9), "via clone");
}

TEST(Tcp, IncomingAndDebugForms) {
    auto l = listen_v4();
    auto addr = l.local_addr().value();
    auto c = zn::TcpStream::connect("127.0.0.1", addr.port());
    ASSERT_TRUE(c.is_ok());
    auto in = l.incoming();
    // next() accepts one connection, and the connect above has already queued it, so this does not
    // block.
    auto s = in.next();
    ASSERT_TRUE(s.is_some() && s->is_ok());
    // Port and descriptor numbers differ from run to run, so the expected text is put together
    // from the live objects.
    std::string local = format(zf::format_args<"{}">(c.value().local_addr().value()));
    std::string fd = std::to_string(c.value().as_raw_fd());
    EXPECT_EQ(format(zf::format_args<"{:?}">(c.value())),
              "TcpStream { addr: " + local + ", peer: " + format(zf::format_args<"{}">(addr)) +
                  ", fd: " + fd + " }");
    EXPECT_EQ(format(zf::format_args<"{:?}">(l)),
              "TcpListener { addr: " + format(zf::format_args<"{}">(addr)) +
                  ", fd: " + std::to_string(l.as_raw_fd()) + " }");
    // A socket with neither address known shows only its descriptor.
    int raw = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto bare = zn::TcpStream::from_raw_fd(raw);
    EXPECT_EQ(format(zf::format_args<"{:?}">(bare)),
              "TcpStream { addr: 0.0.0.0:0, fd: " + std::to_string(raw) + " }");
}

TEST(Tcp, ConnectTriesEveryAddress) {
    auto l = listen_v4();
    auto good = l.local_addr().value();
    zn::SocketAddr bad = good;
    {
        auto probe = listen_v4();
        bad = probe.local_addr().value();
    }
    // The refused address comes first, so a successful connect shows that the list is continued
    // after a failure.
    zn::SocketAddr both[] = {bad, good};
    auto c = zn::TcpStream::connect(zelk::Slice<const zn::SocketAddr>{both, 2});
    ASSERT_TRUE(c.is_ok());
    EXPECT_EQ(c.value().peer_addr().value(), good);
    // With a length of 0 nothing is attempted, so there is no OS error to pass on and the library
    // supplies its own message.
    auto none = zn::TcpStream::connect(zelk::Slice<const zn::SocketAddr>{both, 0});
    ASSERT_TRUE(none.is_err());
    EXPECT_EQ(error_text(none.error()), "could not resolve to any addresses");
    // A length of 1 covers only the refused address, whose error has to reach the caller once the
    // list runs out.
    auto only_bad = zn::TcpStream::connect(zelk::Slice<const zn::SocketAddr>{both, 1});
    ASSERT_TRUE(only_bad.is_err());
    EXPECT_EQ(only_bad.error().kind(), ErrorKind::ConnectionRefused);
}

TEST(Tcp, KernelAddressForms) {
    namespace sys = zelk::std::sys::net::connection::socket;
    zelk::u8 storage[128] = {};
    storage[0] = AF_UNIX;
    auto r = sys::socket_addr_from_c(storage, 110);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(error_text(r.error()), "invalid argument");
    sockaddr_in in{};
    in.sin_family = AF_INET;
    std::memcpy(storage, &in, sizeof in);
    // sockaddr_in takes 16 bytes, so 15 is one short. A length too small for its family panics,
    // whereas the unsupported family above comes back as an ordinary error.
    EXPECT_EQ(zelk_test::panic_message([&] { (void)sys::socket_addr_from_c(storage, 15); }),
              "assertion failed: len >= size_of::<c::sockaddr_in>()");
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    // The port is stored in network byte order, so 443 has to be converted here. The flow info and
    // scope id are expected back as the same plain numbers, 5 and 7.
    in6.sin6_port = htons(443);
    in6.sin6_flowinfo = 5;
    in6.sin6_scope_id = 7;
    in6.sin6_addr.s6_addr[15] = 1;
    std::memcpy(storage, &in6, sizeof in6);
    EXPECT_EQ(zelk_test::panic_message([&] { (void)sys::socket_addr_from_c(storage, 27); }),
              "assertion failed: len >= size_of::<c::sockaddr_in6>()");
    // 28 is the full size of sockaddr_in6, one more than the length that panicked above.
    auto a = sys::socket_addr_from_c(storage, 28);
    ASSERT_TRUE(a.is_ok());
    EXPECT_EQ(a.value(), zn::SocketAddr(zn::SocketAddrV6(zn::Ipv6Addr::LOCALHOST, 443, 5, 7)));
    auto back = sys::socket_addr_to_c(a.value());
    ASSERT_EQ(back.len, sizeof in6);
    // Comparing raw bytes checks that the conversion back restores each field at its place and in
    // its byte order, port included.
    EXPECT_EQ(std::memcmp(back.bytes, &in6, sizeof in6), 0);
}

}  // namespace
