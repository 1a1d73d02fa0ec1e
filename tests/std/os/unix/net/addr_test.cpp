// Unix-domain socket addresses: the length limits and errors of path names,
// abstract names, what the kernel hands back, and the Debug forms.
#include "support.hpp"

#include <netinet/in.h>
#include <sys/un.h>

namespace {

using namespace unix_net_test;
using zelk::std::io::ErrorKind;

TEST(UnixAddr, PathNameLimits) {
    // The longest name that fits: 107 bytes and their terminating null fill the 108 bytes of
    // sun_path.
    auto ok = zu::SocketAddr::from_pathname(path_of(std::string(107, 'a')));
    ASSERT_TRUE(ok.is_ok());
    // 110 is the 2-byte family, the 107 name bytes and the null. The name read back in the next
    // check excludes that null.
    EXPECT_EQ(ok.value().raw_len(), 110u);
    ASSERT_TRUE(ok.value().as_pathname().is_some());
    EXPECT_EQ(ok.value().as_pathname()->as_bytes().len, 107u);
    auto long_ = zu::SocketAddr::from_pathname(path_of(std::string(108, 'a')));
    ASSERT_TRUE(long_.is_err());
    EXPECT_EQ(long_.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(error_text(long_.error()), "path must be shorter than SUN_LEN");
    // The explicit length 3 keeps the null inside the string; a plain literal would stop at "a"
    // and pass as a valid name.
    auto nul = zu::SocketAddr::from_pathname(path_of(std::string("a\0b", 3)));
    ASSERT_TRUE(nul.is_err());
    EXPECT_EQ(error_text(nul.error()), "paths must not contain interior null bytes");
    auto empty = zu::SocketAddr::from_pathname(path_of(""));
    ASSERT_TRUE(empty.is_ok());
    EXPECT_TRUE(empty.value().is_unnamed());
    // Only the family field counts here, which is how an unnamed address is told from a path of
    // length zero.
    EXPECT_EQ(empty.value().raw_len(), 2u);
}

TEST(UnixAddr, AbstractNames) {
    auto a = zu::SocketAddr::from_abstract_name(bytes(std::string("na\0me", 5)));
    ASSERT_TRUE(a.is_ok());
    // 2 for the family, 1 for the leading zero that marks an abstract name, and 5 for the name. No
    // terminator is counted, because a null is an ordinary byte here.
    EXPECT_EQ(a.value().raw_len(), 8u);
    EXPECT_TRUE(a.value().as_pathname().is_none());
    auto name = a.value().as_abstract_name();
    ASSERT_TRUE(name.is_some());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name->ptr), name->len),
              std::string("na\0me", 5));
    EXPECT_EQ(debug(a.value()), "\"na\\0me\" (abstract)");
    // 107 is the limit again, but the spare byte now goes to the leading zero instead of a
    // terminator.
    EXPECT_TRUE(zu::SocketAddr::from_abstract_name(bytes(std::string(107, 'x'))).is_ok());
    auto long_ = zu::SocketAddr::from_abstract_name(bytes(std::string(108, 'x')));
    ASSERT_TRUE(long_.is_err());
    EXPECT_EQ(error_text(long_.error()), "abstract socket name must be shorter than SUN_LEN");
}

TEST(UnixAddr, FromTheKernel) {
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    std::memcpy(un.sun_path, "/tmp/x", 7);
    // The length covers the family and seven path bytes, "/tmp/x" with its null.
    auto p = zu::SocketAddr::from_parts(&un, 2 + 7);
    ASSERT_TRUE(p.is_ok());
    EXPECT_EQ(debug(p.value()), "\"/tmp/x\" (pathname)");
    // A length of 0 is unnamed, whatever the bytes say.
    auto zero = zu::SocketAddr::from_parts(&un, 0);
    ASSERT_TRUE(zero.is_ok());
    EXPECT_TRUE(zero.value().is_unnamed());
    EXPECT_EQ(debug(zero.value()), "(unnamed)");
    un.sun_path[0] = 0;
    auto abs = zu::SocketAddr::from_parts(&un, 2 + 7);
    ASSERT_TRUE(abs.is_ok());
    // With the first byte zero, the other six of the seven bytes are all name, so the old
    // terminator shows up as \0.
    EXPECT_EQ(debug(abs.value()), "\"tmp/x\\0\" (abstract)");
    sockaddr_in in{};
    in.sin_family = AF_INET;
    auto wrong = zu::SocketAddr::from_parts(&in, sizeof in);
    ASSERT_TRUE(wrong.is_err());
    EXPECT_EQ(error_text(wrong.error()), "file descriptor did not correspond to a Unix socket");
    // Invalid UTF-8 in a path shows escaped.
    std::memcpy(un.sun_path, "/\xff", 3);
    // The copy also overwrote the zero in the first byte, so the address is a pathname again.
    EXPECT_EQ(debug(zu::SocketAddr::from_parts(&un, 2 + 3).value()), "\"/\\xFF\" (pathname)");
}

}  // namespace
