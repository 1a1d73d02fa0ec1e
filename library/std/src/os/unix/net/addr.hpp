// The address of a Unix-domain socket: a sockaddr_un and its length. It is
// a path name, a Linux abstract name (first byte 0, no terminator) or
// unnamed (the family alone).
#pragma once

#include <utility>

#include "std/src/path.hpp"

namespace zelk::std::os::unix::net::addr {

// The I/O layer, which a nearer `io` namespace would otherwise hide.
namespace io = ::zelk::std::io;

using path::Path;

// The bytes of `sun_path`.
inline constexpr usize SUN_PATH_LEN = 108;
// Where `sun_path` starts: after the 2-byte family.
inline constexpr usize SUN_PATH_OFFSET = 2;

class SocketAddr {
public:
    // An unnamed address.
    SocketAddr() : len_(SUN_PATH_OFFSET) { storage_.family = FAMILY; }

    // "paths must not contain interior null bytes" or "path must be
    // shorter than SUN_LEN" (InvalidInput).
    ZELK_EXPORT static io::Result<SocketAddr> from_pathname(Path path);
    // "abstract socket name must be shorter than SUN_LEN" (InvalidInput).
    ZELK_EXPORT static io::Result<SocketAddr> from_abstract_name(Slice<const u8> name);
    // What the kernel filled in: a length of 0 is unnamed; another family
    // than AF_UNIX is "file descriptor did not correspond to a Unix socket".
    ZELK_EXPORT static io::Result<SocketAddr> from_parts(const void* addr, u32 len);

    bool is_unnamed() const { return len_ == SUN_PATH_OFFSET; }
    Option<Path> as_pathname() const {
        if (is_unnamed() || storage_.path[0] == 0) return None;
        return Some(Path(ffi::os_str::OsStr(Slice<const u8>{storage_.path, len_ - 3})));
    }
    Option<Slice<const u8>> as_abstract_name() const {
        if (is_unnamed() || storage_.path[0] != 0) return None;
        return Some(Slice<const u8>{storage_.path + 1, len_ - 3});
    }

    // The sockaddr_un and its length, for the system calls.
    const void* as_raw() const { return &storage_; }
    u32 raw_len() const { return len_; }
    static constexpr u32 STORAGE_SIZE = SUN_PATH_OFFSET + SUN_PATH_LEN;

    static constexpr u16 FAMILY = 1;  // AF_UNIX

private:
    struct Storage {
        u16 family;
        u8 path[SUN_PATH_LEN];
    };
    static_assert(sizeof(Storage) == 110);
    Storage storage_ = {};
    u32 len_;
};

// "(unnamed)", "\"/tmp/sock\" (pathname)" or "\"name\" (abstract)".
ZELK_EXPORT core::fmt::Result fmt_debug(const SocketAddr& a, core::fmt::Formatter& f);

// Runs `op` on the address of `path`, or returns the address's error.
template <class F>
auto with_pathname(Path path, F&& op) -> decltype(op(::std::declval<const SocketAddr&>())) {
    auto a = SocketAddr::from_pathname(path);
    if (a.is_err()) return Err(static_cast<io::Error&&>(a.error()));
    return op(a.value());
}

// The address of a socket from getsockname or getpeername.
ZELK_EXPORT io::Result<SocketAddr> local_addr_of(i32 fd);
ZELK_EXPORT io::Result<SocketAddr> peer_addr_of(i32 fd);

}  // namespace zelk::std::os::unix::net::addr
