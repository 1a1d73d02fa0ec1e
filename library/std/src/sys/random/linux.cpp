#include "std/src/sys/random/linux.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "core/src/panicking.hpp"
#include "std/src/io/mod.hpp"
#include "std/src/sync/once.hpp"
#include "std/src/sys/pal/unix/kernel_file.hpp"

// Present from glibc 2.25; without it the system call is made directly.
#pragma weak getrandom

namespace zelk::std::sys::random::linux {

namespace {

namespace kernel_file = pal::unix::kernel_file;
using fd::unix::FileDesc;

constexpr unsigned FLAG_NONBLOCK = 1;  // GRND_NONBLOCK
constexpr unsigned FLAG_INSECURE = 4;  // GRND_INSECURE

// What the kernel and C library were found to lack; relaxed, since a race
// only repeats a probe.
constinit ::std::atomic<bool> GETRANDOM_AVAILABLE{true};
constinit ::std::atomic<bool> GRND_INSECURE_AVAILABLE{true};
// Set (release) once "/dev/random" was seen readable: the pool is seeded.
constinit ::std::atomic<bool> URANDOM_READY{false};
// "/dev/urandom", opened on first need and kept open for the process; only
// one thread opens it. A failed open leaves the once incomplete.
constinit ::zelk::std::sync::once::Once DEVICE_ONCE;
constinit int DEVICE = -1;

ssize_t raw_getrandom(void* buf, usize len, unsigned flags) {
    if (&::getrandom != nullptr) return ::getrandom(buf, len, flags);
    return ::syscall(SYS_getrandom, buf, len, flags);
}

[[noreturn]] ZELK_COLD void failed() { core::panicking::panic("failed to generate random data"); }

// False when the device has to take over.
bool from_getrandom(Slice<u8>& bytes, bool insecure) {
    while (bytes.len != 0) {
        unsigned flags = 0;
        if (insecure)
            flags = GRND_INSECURE_AVAILABLE.load(::std::memory_order_relaxed) ? FLAG_INSECURE
                                                                              : FLAG_NONBLOCK;
        ssize_t r = raw_getrandom(bytes.ptr, bytes.len, flags);
        if (r >= 0) {
            bytes.ptr += r;
            bytes.len -= static_cast<usize>(r);
            continue;
        }
        int e = errno;
        if (e == EINTR) continue;
        if (e == ENOSYS || e == EPERM) {
            GETRANDOM_AVAILABLE.store(false, ::std::memory_order_relaxed);
            return false;
        }
        if (e == EINVAL && flags == FLAG_INSECURE) {
            GRND_INSECURE_AVAILABLE.store(false, ::std::memory_order_relaxed);
            continue;
        }
        // Not seeded yet: the device gives what it has without waiting.
        if (e == EAGAIN && flags == FLAG_NONBLOCK) return false;
        failed();
    }
    return true;
}

// Blocks until "/dev/random" is readable, that is the pool is seeded.
ZELK_COLD void wait_for_entropy() {
    FileDesc random = kernel_file::open("/dev/random").expect("failed to open /dev/random");
    struct pollfd p = {random.as_raw_fd(), POLLIN, 0};
    while (!URANDOM_READY.load(::std::memory_order_acquire)) {
        int r = ::poll(&p, 1, -1);
        if (r >= 0) {
            i16 revents = p.revents, want = POLLIN;
            if (revents != want)
                core::panicking::assert_failed(core::panicking::AssertKind::Eq, revents, want);
            break;
        }
        if (errno != EINTR) core::panicking::panic("poll(\"/dev/random\") failed");
    }
    URANDOM_READY.store(true, ::std::memory_order_release);
}

void from_device(Slice<u8> bytes, bool insecure) {
    if (!insecure && !URANDOM_READY.load(::std::memory_order_acquire)) wait_for_entropy();
    if (!DEVICE_ONCE.is_completed()) {
        Option<io::Error> failure;
        DEVICE_ONCE.call_once_force([&](::zelk::std::sync::once::OnceState& s) {
            auto f = kernel_file::open("/dev/urandom");
            if (f.is_ok()) {
                DEVICE = ::std::move(f.value()).into_raw_fd();
            } else {
                failure = Option<io::Error>(::std::move(f.error()));
                s.poison();
            }
        });
        if (failure.is_some())
            core::result::unwrap_failed("failed to generate random data",
                                        core::fmt::DebugRef::of(*failure));
    }
    if (bytes.len == 0) return;
    FileDesc device = FileDesc::from_raw_fd(DEVICE);
    auto r = io::read_exact(device, bytes);
    (void)::std::move(device).into_raw_fd();
    ::std::move(r).expect("failed to generate random data");
}

}  // namespace

void getrandom(Slice<u8> bytes, bool insecure) {
    if (GETRANDOM_AVAILABLE.load(::std::memory_order_relaxed) && from_getrandom(bytes, insecure))
        return;
    from_device(bytes, insecure);
}

RandomKeys hashmap_random_keys() {
    u8 b[16];
    getrandom(Slice<u8>{b, sizeof b}, true);
    RandomKeys k;
    __builtin_memcpy(&k.k0, b, 8);
    __builtin_memcpy(&k.k1, b + 8, 8);
    return k;
}

}  // namespace zelk::std::sys::random::linux
