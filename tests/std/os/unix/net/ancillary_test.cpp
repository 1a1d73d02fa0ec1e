// Ancillary data: descriptors (SCM_RIGHTS) arrive close-on-exec, truncated
// control data is reported and leaks no descriptor (counted in
// /proc/self/fd), credentials (SCM_CREDENTIALS) arrive as sent, and the
// message buffer's layout, limits and unknown messages.
#include "support.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <vector>

namespace {

using namespace unix_net_test;
using zelk::std::os::fd::OwnedFd;

// Counts this process's open descriptors by listing /proc/self/fd, skipping "." and "..". The
// tests compare two counts taken around an operation, so descriptors that were already open cancel
// out.
int open_fds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    EXPECT_NE(d, nullptr);
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1;  // the directory's own descriptor
}

// Collects the descriptors of all rights messages in order, and stores in messages how many
// messages there were, failed ones included. The result holds plain numbers: nothing here closes
// them, so after a real receive the caller has to take ownership of each one.
std::vector<int> rights_of(const zu::SocketAncillary& anc, int& messages) {
    std::vector<int> fds;
    messages = 0;
    auto it = anc.messages();
    for (auto m = it.next(); m.is_some(); m = it.next()) {
        ++messages;
        EXPECT_TRUE(m->is_ok());
        if (m->is_err()) continue;
        EXPECT_EQ(m->value().kind, zu::AncillaryData::Kind::Rights);
        auto r = m->value().rights();
        for (auto fd = r.next(); fd.is_some(); fd = r.next()) fds.push_back(*fd);
    }
    return fds;
}

TEST(Ancillary, DescriptorsArriveCloseOnExec) {
    auto p = zu::UnixStream::pair();
    ASSERT_TRUE(p.is_ok());
    // Sent without close-on-exec: the receiver's copies get it anyway.
    OwnedFd a = OwnedFd::from_raw_fd(open("/dev/null", O_RDONLY));
    OwnedFd b = OwnedFd::from_raw_fd(open("/dev/null", O_WRONLY));
    int sent[] = {a.as_raw_fd(), b.as_raw_fd()};
    alignas(8) zelk::u8 out_buf[64];
    zu::SocketAncillary out({out_buf, sizeof out_buf});
    ASSERT_TRUE(out.add_fds({sent, 2}));
    // Two descriptors of 4 bytes each make 8 bytes of data; cmsg_space adds the header and the
    // alignment padding.
    EXPECT_EQ(out.len(), zu::ancillary::cmsg_space(8));
    zelk::std::io::IoSlice data = zelk::std::io::IoSlice::new_(zelk::Str("fds"));
    // Taken once both files are open, so that only the received copies can change the count.
    int before = open_fds();
    ASSERT_EQ(p.value().first.send_vectored_with_ancillary({&data, 1}, out).value(), 3u);

    alignas(8) zelk::u8 in_buf[64];
    zu::SocketAncillary in({in_buf, sizeof in_buf});
    zelk::u8 got[8];
    zelk::std::io::IoSliceMut into{got, sizeof got};
    ASSERT_EQ(p.value().second.recv_vectored_with_ancillary({&into, 1}, in).value(), 3u);
    EXPECT_FALSE(in.truncated());
    int messages;
    std::vector<int> fds = rights_of(in, messages);
    EXPECT_EQ(messages, 1);
    ASSERT_EQ(fds.size(), 2u);
    // Receiving installs new descriptors in this process even though it is also the sender, hence
    // two more than before.
    EXPECT_EQ(open_fds(), before + 2);
    for (int fd : fds) {
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
        // Each copy is closed at the end of its own pass, which brings the count back to its
        // starting value below.
        OwnedFd owned = OwnedFd::from_raw_fd(fd);
    }
    EXPECT_EQ(open_fds(), before);
    // Close-on-exec belongs to a descriptor, not to the open file, so marking the copies leaves
    // the sender's original unmarked.
    EXPECT_EQ(fcntl(sent[1], F_GETFD) & FD_CLOEXEC, 0);
}

TEST(Ancillary, TruncatedControlDataLeaksNothing) {
    if (zelk_test::under_emulator())
        GTEST_SKIP() << "qemu-user receives control data into a larger buffer of its own and "
                        "drops what does not fit, without MSG_CTRUNC and without closing the "
                        "descriptors";
    auto p = zu::UnixDatagram::pair();
    ASSERT_TRUE(p.is_ok());
    std::vector<OwnedFd> owned;
    int sent[3];
    for (int& fd : sent) {
        owned.push_back(OwnedFd::from_raw_fd(open("/dev/null", O_RDONLY | O_CLOEXEC)));
        fd = owned.back().as_raw_fd();
    }
    alignas(8) zelk::u8 out_buf[64];
    zu::SocketAncillary out({out_buf, sizeof out_buf});
    ASSERT_TRUE(out.add_fds({sent, 3}));
    zelk::std::io::IoSlice data = zelk::std::io::IoSlice::new_(zelk::Str("x"));
    int before = open_fds();
    // All three descriptors go out in one message, so the shortage of room appears only on the
    // receiving side.
    ASSERT_TRUE(p.value().first.send_vectored_with_ancillary({&data, 1}, out).is_ok());

    // Room for one descriptor only: a header and four bytes.
    alignas(8) zelk::u8 in_buf[zu::ancillary::CMSG_HEADER + 4];
    zu::SocketAncillary in({in_buf, sizeof in_buf});
    zelk::u8 got[4];
    zelk::std::io::IoSliceMut into{got, sizeof got};
    auto r = p.value().second.recv_vectored_with_ancillary({&into, 1}, in);
    ASSERT_TRUE(r.is_ok());
    // The two flags are separate: the single data byte fits into got, while the control data does
    // not fit into in_buf.
    EXPECT_FALSE(r.value().truncated);
    EXPECT_TRUE(in.truncated());
    int messages;
    std::vector<int> fds = rights_of(in, messages);
    EXPECT_EQ(messages, 1);
    ASSERT_EQ(fds.size(), 1u);
    EXPECT_NE(fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
    // Only the descriptor that fitted was installed. If the other two had been installed without
    // being reported, the count would be higher than fds.size() explains.
    EXPECT_EQ(open_fds(), before + static_cast<int>(fds.size()));
    for (int fd : fds) OwnedFd closing = OwnedFd::from_raw_fd(fd);
    EXPECT_EQ(open_fds(), before);
}

TEST(Ancillary, CredentialsArriveAsSent) {
    TempDir dir;
    auto rx = zu::UnixDatagram::bind(path_of(dir.join("rx")));
    ASSERT_TRUE(rx.is_ok());
    // The kernel hands over credentials only to a socket that has this option on, so it is set
    // before anything is sent.
    ASSERT_TRUE(rx.value().set_passcred(true).is_ok());
    auto tx = zu::UnixDatagram::unbound();
    ASSERT_TRUE(tx.is_ok());
    // The kernel checks these values against the sending process and refuses foreign ones from an
    // unprivileged sender, so the test uses its own ids.
    zu::SocketCred me;
    me.set_pid(getpid());
    me.set_uid(getuid());
    me.set_gid(getgid());
    alignas(8) zelk::u8 out_buf[64];
    zu::SocketAncillary out({out_buf, sizeof out_buf});
    ASSERT_TRUE(out.add_creds({&me, 1}));
    zelk::std::io::IoSlice data = zelk::std::io::IoSlice::new_(zelk::Str("cred"));
    ASSERT_TRUE(tx.value()
                    .send_vectored_with_ancillary_to({&data, 1}, out, path_of(dir.join("rx")))
                    .is_ok());

    alignas(8) zelk::u8 in_buf[64];
    zu::SocketAncillary in({in_buf, sizeof in_buf});
    zelk::u8 got[8];
    zelk::std::io::IoSliceMut into{got, sizeof got};
    auto r = rx.value().recv_vectored_with_ancillary_from({&into, 1}, in);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().count, 4u);
    // The receiver asked for credentials, so the sender was bound on the fly.
    EXPECT_FALSE(r.value().from.as_pathname().is_some());
    auto it = in.messages();
    auto m = it.next();
    ASSERT_TRUE(m.is_some() && m->is_ok());
    ASSERT_EQ(m->value().kind, zu::AncillaryData::Kind::Credentials);
    auto creds = m->value().credentials();
    auto c = creds.next();
    ASSERT_TRUE(c.is_some());
    EXPECT_EQ(*c, me);
    // One set of credentials was sent, so both the list and the message iterator must end after
    // it.
    EXPECT_TRUE(creds.next().is_none());
    EXPECT_TRUE(it.next().is_none());
}

TEST(Ancillary, BufferLayoutAndLimits) {
    alignas(8) zelk::u8 buf[40];
    zu::SocketAncillary anc({buf, sizeof buf});
    // These are plain numbers to be encoded. Nothing is sent, so they need not be open
    // descriptors, and they must not be wrapped in an owner that would close them.
    int fds[4] = {3, 4, 5, 6};
    ASSERT_TRUE(anc.add_fds({fds, 1}));  // 24 bytes
    EXPECT_EQ(anc.len(), 24u);
    EXPECT_FALSE(anc.add_fds({fds, 1}));  // 48 would not fit
    EXPECT_EQ(anc.len(), 24u);
    // 20 bytes would hold the 16-byte header and one 4-byte descriptor, but add_fds asks for the
    // padded size of 24 and refuses. A refusal leaves the length as it was.
    zu::SocketAncillary small({buf, 20});
    EXPECT_FALSE(small.add_fds({fds, 1}));
    EXPECT_EQ(small.len(), 0u);
    // Counts whose data length would not fit 32 bits, refused unread.
    EXPECT_FALSE(anc.add_fds({fds, std::size_t{1} << 30}));
    zu::SocketCred c;
    // At 12 bytes for each set of credentials this comes to 4294967304 bytes, 8 more than 32 bits
    // can count. The descriptor count above gives exactly 2^32. Both slices claim far more
    // elements than exist, so the check has to come before any copying.
    EXPECT_FALSE(anc.add_creds({&c, 357913942}));
    EXPECT_EQ(anc.len(), 24u);
    anc.clear();
    EXPECT_TRUE(anc.is_empty());
    ASSERT_TRUE(anc.add_fds({fds, 2}));  // 16 + 8
    // The message is read back raw, as the kernel would see it: an 8-byte length, a 4-byte level
    // and a 4-byte type, followed by the data. The length includes the header, 16 + 8 = 24.
    std::uint64_t len;
    std::memcpy(&len, buf, 8);
    EXPECT_EQ(len, 24u);
    int level, type;
    std::memcpy(&level, buf + 8, 4);
    std::memcpy(&type, buf + 12, 4);
    // Level 1 is SOL_SOCKET and type 1 is SCM_RIGHTS on Linux.
    EXPECT_EQ(level, 1);
    EXPECT_EQ(type, 1);
    int messages;
    EXPECT_EQ(rights_of(anc, messages), (std::vector<int>{3, 4}));
}

TEST(Ancillary, UnknownAndMalformedMessages) {
    alignas(8) zelk::u8 buf[64] = {};
    // Writes one bare message header at offset at. Offsets are multiples of 8, because each
    // message starts on that alignment.
    auto put = [&](size_t at, std::uint64_t len, int level, int type) {
        std::memcpy(buf + at, &len, 8);
        std::memcpy(buf + at + 8, &level, 4);
        std::memcpy(buf + at + 12, &type, 4);
    };
    // The length of 20 is rounded up to 24 to find the next message, which is why the second
    // header goes there.
    put(0, 20, 1, 3);
    put(24, 16, 1, 1);  // an empty descriptor list
    zu::SocketAncillary anc({buf, sizeof buf});
    // Marks the first 40 bytes as received: 24 for the first message with its padding and 16 for
    // the second.
    anc.set_received(40, false);
    auto it = anc.messages();
    auto m = it.next();
    ASSERT_TRUE(m.is_some() && m->is_err());
    // An unknown type is handed out as an error carrying its level and type, and the iteration
    // goes on to the next message.
    EXPECT_EQ(m->error(), (zu::AncillaryError{1, 3}));
    EXPECT_EQ(debug(m->error()), "Unknown { cmsg_level: 1, cmsg_type: 3 }");
    m = it.next();
    ASSERT_TRUE(m.is_some() && m->is_ok());
    EXPECT_TRUE(m->value().rights().next().is_none());
    EXPECT_TRUE(it.next().is_none());

    // A header shorter than itself, or one running past the used part, ends
    // the messages.
    put(0, 8, 1, 1);
    anc.set_received(40, false);
    EXPECT_TRUE(anc.messages().next().is_none());
    // 48 bytes would lie within the 64-byte buffer but not within the 40 received, and the
    // received length is what counts.
    put(0, 48, 1, 1);
    EXPECT_TRUE(anc.messages().next().is_none());
    // 12 bytes cannot hold even one 16-byte header.
    anc.set_received(12, false);
    EXPECT_TRUE(anc.messages().next().is_none());
}

}  // namespace
