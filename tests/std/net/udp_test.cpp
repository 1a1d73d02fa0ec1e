// UDP over loopback: datagrams to an address and to a connected peer, the
// sender's address, peeking, options and the Debug form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../core/format_to_string.hpp"
#include "std/src/net/mod.hpp"

namespace {

namespace zn = zelk::std::net;
namespace zf = zelk::core::fmt;
using zelk::core::time::Duration;
using zelk::std::io::ErrorKind;
using zelk_test::format;

// Sockets bound to loopback ports of the kernel's choosing exchange datagrams within one thread,
// and the tests compare lengths, contents and sender addresses. A send comes before its matching
// receive, since the datagram waits in the receiver's queue. bound() gives its sockets a receive
// timeout, so a lost datagram shows up as a failed check and not as a hanging run. bytes()
// measures its text with strlen, so the terminating NUL is never sent.
zelk::Slice<const zelk::u8> bytes(const char* s) {
    return {reinterpret_cast<const zelk::u8*>(s), std::strlen(s)};
}

zn::UdpSocket bound() {
    auto s = zn::UdpSocket::bind("127.0.0.1:0");
    EXPECT_TRUE(s.is_ok());
    // Nothing here may wait for long.
    EXPECT_TRUE(s.value().set_read_timeout(zelk::Some(Duration::from_secs(5))).is_ok());
    return std::move(s.value());
}

TEST(Udp, SendToRecvFromAndPeek) {
    zn::UdpSocket a = bound(), b = bound();
    // The sockets were bound to port 0, so the real port is known only by asking afterwards.
    auto b_addr = b.local_addr().value();
    auto a_addr = a.local_addr().value();
    EXPECT_EQ(a.send_to(bytes("hello"), b_addr).value(), 5u);
    zelk::u8 buf[16];
    // Peeking leaves the datagram queued, which is why recv_from below still finds "hello".
    auto peeked = b.peek_from({buf, sizeof buf});
    ASSERT_TRUE(peeked.is_ok());
    EXPECT_EQ(peeked.value().len, 5u);
    EXPECT_EQ(peeked.value().from, a_addr);
    auto got = b.recv_from({buf, 3});  // a short buffer truncates the datagram
    ASSERT_TRUE(got.is_ok());
    EXPECT_EQ(got.value().len, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "hel");
    EXPECT_EQ(got.value().from, a_addr);

    // The text form resolves the address; the first one is used.
    std::string to = format(zf::format_args<"{}">(b_addr));
    EXPECT_EQ(a.send_to(bytes("x"), to.c_str()).value(), 1u);
    // Receiving exactly 1 byte also shows that the "lo" cut off by the short buffer was discarded
    // and not kept for the next receive.
    EXPECT_EQ(b.recv({buf, sizeof buf}).value(), 1u);
    // An empty address list leaves nowhere to send to, which has to be an error and not a send of
    // zero bytes.
    auto none = a.send_to(bytes("x"), zelk::Slice<const zn::SocketAddr>{});
    ASSERT_TRUE(none.is_err());
    EXPECT_EQ(none.error().kind(), ErrorKind::InvalidInput);
}

TEST(Udp, ConnectedPeer) {
    zn::UdpSocket a = bound(), b = bound(), c = bound();
    // Connecting a UDP socket involves no handshake. It only fixes the peer on this side, so b has
    // to be connected separately below.
    ASSERT_TRUE(a.connect(b.local_addr().value()).is_ok());
    EXPECT_EQ(a.peer_addr().value(), b.local_addr().value());
    ASSERT_TRUE(b.connect(a.local_addr().value()).is_ok());
    EXPECT_EQ(a.send(bytes("one")).value(), 3u);
    zelk::u8 buf[8];
    // peek and recv both report 3, because looking at the datagram does not consume it.
    EXPECT_EQ(b.peek({buf, sizeof buf}).value(), 3u);
    EXPECT_EQ(b.recv({buf, sizeof buf}).value(), 3u);
    // A connected socket takes nothing from other senders.
    EXPECT_EQ(c.send_to(bytes("stray"), b.local_addr().value()).value(), 5u);
    // Without this the receive would sit out the five-second timeout from bound() before reporting
    // that nothing came.
    ASSERT_TRUE(b.set_nonblocking(true).is_ok());
    auto r = b.recv({buf, sizeof buf});
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), ErrorKind::WouldBlock);
    // Unconnected: no peer.
    auto p = c.peer_addr();
    ASSERT_TRUE(p.is_err());
    EXPECT_EQ(p.error().kind(), ErrorKind::NotConnected);
}

TEST(Udp, OptionsAndDebug) {
    zn::UdpSocket s = bound();
    ASSERT_TRUE(s.set_broadcast(true).is_ok());
    EXPECT_TRUE(s.broadcast().value());
    ASSERT_TRUE(s.set_multicast_loop_v4(false).is_ok());
    EXPECT_FALSE(s.multicast_loop_v4().value());
    ASSERT_TRUE(s.set_multicast_ttl_v4(9).is_ok());
    EXPECT_EQ(s.multicast_ttl_v4().value(), 9u);
    ASSERT_TRUE(s.set_ttl(33).is_ok());
    EXPECT_EQ(s.ttl().value(), 33u);
    EXPECT_TRUE(s.take_error().value().is_none());
    auto clone = s.try_clone();
    ASSERT_TRUE(clone.is_ok());
    // The clone is a second descriptor for the same socket, so it has the same address and port.
    EXPECT_EQ(clone.value().local_addr().value(), s.local_addr().value());
    // The IPv6 options need an IPv6 socket, so this part is skipped where the loopback address
    // cannot be bound.
    auto six = zn::UdpSocket::bind("[::1]:0");
    if (six.is_ok()) {
        ASSERT_TRUE(six.value().set_multicast_loop_v6(false).is_ok());
        EXPECT_FALSE(six.value().multicast_loop_v6().value());
        // Only the call is checked, not its value, because the default for new sockets is a system
        // setting.
        EXPECT_TRUE(six.value().only_v6().is_ok());
    }
    // This socket was never connected, so the expected text has no peer field.
    EXPECT_EQ(format(zf::format_args<"{:?}">(s)),
              "UdpSocket { addr: " + format(zf::format_args<"{}">(s.local_addr().value())) +
                  ", fd: " + std::to_string(s.as_raw_fd()) + " }");
}

}  // namespace
