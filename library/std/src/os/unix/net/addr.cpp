/*
 * Builds, reads back and prints Unix-domain socket addresses. An address is its bytes plus len_,
 * and the two together tell the kinds apart: nothing after the family is unnamed, a leading zero
 * byte marks an abstract name, and the rest are paths. Addresses reported by the system go through
 * from_parts.
 */
#include "std/src/os/unix/net/addr.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include "core/src/bstr.hpp"

namespace zelk::std::os::unix::net::addr {

namespace {

namespace errors = io::error::const_error;
constexpr io::error::StaticMessage ABSTRACT_TOO_LONG{
    "abstract socket name must be shorter than SUN_LEN", io::ErrorKind::InvalidInput};

// Stops the build if the layout constants drift from the system's sockaddr_un, since whole
// addresses are copied as raw bytes.
static_assert(sizeof(sockaddr_un) == SocketAddr::STORAGE_SIZE && AF_UNIX == SocketAddr::FAMILY &&
              offsetof(sockaddr_un, sun_path) == SUN_PATH_OFFSET);

struct Sun {
    u16 family;
    u8 path[SUN_PATH_LEN];
};

}  // namespace

io::Result<SocketAddr> SocketAddr::from_pathname(Path path) {
    Slice<const u8> b = path.as_bytes();
    // The length test keeps a possibly null empty path away from memchr. An inner NUL would cut
    // the path short.
    if (b.len != 0 && __builtin_memchr(b.ptr, 0, b.len) != nullptr)
        return Err(io::Error::from_static_message(errors::UNIX_PATH_NUL));
    // The >= leaves room for the closing NUL: with Linux's 108-byte sun_path the longest path is
    // 107 bytes.
    if (b.len >= SUN_PATH_LEN)
        return Err(io::Error::from_static_message(errors::UNIX_PATH_TOO_LONG));
    SocketAddr a;
    if (b.len != 0) __builtin_memcpy(a.storage_.path, b.ptr, b.len);
    // Counts the closing NUL, which is not written here, so the storage must start zeroed. With
    // the path at offset 2, "/tmp/s" gives 6 + 2 + 1 = 9; an empty path gives 2, the unnamed
    // address.
    a.len_ = b.len == 0 ? SUN_PATH_OFFSET : static_cast<u32>(b.len + SUN_PATH_OFFSET + 1);
    return Ok(a);
}

io::Result<SocketAddr> SocketAddr::from_abstract_name(Slice<const u8> name) {
    if (name.len + 1 > SUN_PATH_LEN) return Err(io::Error::from_static_message(ABSTRACT_TOO_LONG));
    SocketAddr a;
    // Starts at path + 1 so that path[0] stays zero. The length delimits the name, so it may
    // contain NUL bytes.
    if (name.len != 0) __builtin_memcpy(a.storage_.path + 1, name.ptr, name.len);
    a.len_ = static_cast<u32>(SUN_PATH_OFFSET + 1 + name.len);
    return Ok(a);
}

io::Result<SocketAddr> SocketAddr::from_parts(const void* addr, u32 len) {
    SocketAddr a;
    // Returns before addr is read, so addr may be null when len is 0.
    if (len == 0) return Ok(a);
    u16 family;
    __builtin_memcpy(&family, addr, sizeof family);
    if (family != FAMILY) return Err(io::Error::from_static_message(errors::NOT_UNIX_SOCKET));
    // The system may report a length larger than the buffer it filled; the cap keeps the copy
    // inside storage_.
    if (len > STORAGE_SIZE) len = STORAGE_SIZE;
    if (len < SUN_PATH_OFFSET) len = SUN_PATH_OFFSET;
    __builtin_memcpy(&a.storage_, addr, len);
    a.len_ = len;
    return Ok(a);
}

core::fmt::Result fmt_debug(const SocketAddr& a, core::fmt::Formatter& f) {
    if (auto p = a.as_pathname()) return f.write_fmt(core::fmt::format_args<"{:?} (pathname)">(*p));
    if (auto n = a.as_abstract_name())
        return f.write_fmt(core::fmt::format_args<"{:?} (abstract)">(core::bstr::ByteStr{*n}));
    return f.write_str("(unnamed)");
}

namespace {

io::Result<SocketAddr> name_of(i32 fd, int (*call)(int, sockaddr*, socklen_t*)) {
    Sun s{};
    // Goes in as the buffer's capacity and comes back as the address's real length.
    socklen_t len = sizeof s;
    if (call(fd, reinterpret_cast<sockaddr*>(&s), &len) == -1)
        return Err(io::Error::last_os_error());
    return SocketAddr::from_parts(&s, len);
}

}  // namespace

io::Result<SocketAddr> local_addr_of(i32 fd) { return name_of(fd, ::getsockname); }

io::Result<SocketAddr> peer_addr_of(i32 fd) { return name_of(fd, ::getpeername); }

}  // namespace zelk::std::os::unix::net::addr
