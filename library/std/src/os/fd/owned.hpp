// Descriptor owners: `OwnedFd` closes its descriptor exactly once when
// dropped; `BorrowedFd` only names one. -1 is never owned, so it marks an
// absent or moved-from owner.
#pragma once

#include <utility>

#include "core/src/fmt/mod.hpp"
#include "std/src/io/error.hpp"

namespace zelk::std::os::fd {

using RawFd = i32;

class BorrowedFd {
public:
    // The caller keeps `fd` open for as long as this value is used.
    static constexpr BorrowedFd borrow_raw(RawFd fd) { return BorrowedFd(fd); }
    constexpr RawFd as_raw_fd() const { return fd_; }
    // A new owner of the same open file description, numbered 3 or higher.
    ZELK_EXPORT io::Result<class OwnedFd> try_clone_to_owned() const;

private:
    constexpr explicit BorrowedFd(RawFd fd) : fd_(fd) {}
    RawFd fd_;
};

class OwnedFd {
public:
    // Takes ownership of `fd`; -1 panics with "fd != -1".
    static OwnedFd from_raw_fd(RawFd fd, SourceLocation loc = SourceLocation::current()) {
        if (fd == -1) [[unlikely]]
            fd_is_minus_one(loc);
        return OwnedFd(fd);
    }
    OwnedFd(OwnedFd&& o) : fd_(::std::exchange(o.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&& o) {
        if (this != &o) {
            close_now();
            fd_ = ::std::exchange(o.fd_, -1);
        }
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { close_now(); }

    RawFd as_raw_fd() const { return fd_; }
    BorrowedFd as_fd() const { return BorrowedFd::borrow_raw(fd_); }
    // Gives up ownership without closing.
    RawFd into_raw_fd() && { return ::std::exchange(fd_, -1); }
    io::Result<OwnedFd> try_clone() const { return as_fd().try_clone_to_owned(); }

private:
    explicit OwnedFd(RawFd fd) : fd_(fd) {}
    [[noreturn]] ZELK_EXPORT ZELK_COLD static void fd_is_minus_one(SourceLocation loc);
    void close_now() {
        if (fd_ != -1) close_raw(fd_);
    }
    // close(2); its result is ignored (no retry, no report).
    ZELK_EXPORT static void close_raw(RawFd fd);

    RawFd fd_;
};

ZELK_EXPORT core::fmt::Result fmt_debug(const BorrowedFd& fd, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const OwnedFd& fd, core::fmt::Formatter& f);

}  // namespace zelk::std::os::fd
