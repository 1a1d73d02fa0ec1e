// The random-byte routine's degradation, step by step, with getrandom and
// the devices scripted by the fault shim: interrupted and short calls, a
// missing or forbidden system call, a kernel without the insecure flag, an
// unseeded pool, and the failures that panic. Every byte asked for arrives.
#include "std/src/sys/random/linux.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program.hpp"

namespace {

namespace rnd = zelk::std::sys::random::linux;

// The shim's bytes from position `at`: 1, 2, ..., 255, 1, ...
std::string pattern(size_t at, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = at; i < at + n; ++i) {
        // The value runs through 1 to 255 and skips zero: position 254 gives 255, position 255
        // gives 1 again. Positions count delivered bytes across requests, so in a case with "s16"
        // then "s4" the second request must show positions 16 to 19. A byte lost, repeated or out
        // of order shifts the text.
        unsigned b = 1 + i % 255;
        // Two lower-case digits per byte, high half first: position 15 holds 16 and prints as
        // "10".
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// What one run of the child program left behind. `err` is its whole standard error, with the
// shim's lines and any panic text mixed; `log` is picked out of that same text.
struct Outcome {
    int exit_code;
    std::string out;
    std::vector<std::string> log;  // the shim's lines
    std::string err;
};

// Starts the "random" program with the shim preloaded and hands it both scripts through the
// environment. The arguments are requests served in order by one process: the expected logs show
// "s32" asking for 32 bytes with flags 0, "i7" for 7 bytes with flags 4, and "k" for 16 bytes with
// flags 4.
Outcome run(std::vector<std::string> args, const std::string& script,
            const std::string& device = "") {
    zelk_test::ProgramOptions o;
    o.args = std::move(args);
    std::string shim = zelk_test::binary_dir() + "/tests/support/libzelk_random_faults.so";
    // Under the emulator a plain LD_PRELOAD would act on the emulator, a host program that cannot
    // load a library built for the target. QEMU_SET_ENV sets the variable for the emulated program
    // instead.
    o.env.push_back((zelk_test::under_emulator() ? "QEMU_SET_ENV=LD_PRELOAD=" : "LD_PRELOAD=") +
                    shim);
    // AddressSanitizer's runtime expects to come first among the loaded libraries and stops the
    // program otherwise; a preloaded shim comes before it.
    o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    o.env.push_back("ZELK_RANDOM_SCRIPT=" + script);
    o.env.push_back("ZELK_RANDOM_DEVICE=" + device);
    auto r = zelk_test::run_program("random", o);
    Outcome out{r.exit_code, r.out, {}, r.err};
    std::istringstream in(r.err);
    // A line is kept if it starts with the name of a scripted call, so panic text stays out of the
    // log. No two prefixes can match the same line, hence a line is added at most once, and the
    // order of calls is preserved.
    for (std::string line; std::getline(in, line);)
        for (const char* p : {"getrandom ", "syscall ", "open ", "poll ", "close ", "read "})
            if (line.rfind(p, 0) == 0) out.log.push_back(line);
    return out;
}

using Lines = std::vector<std::string>;

// One row of the degradation table. The requests share a process, so what an early one learns,
// such as that the system call is missing, shows in the calls made for later ones.
struct Case {
    const char* name;
    Lines args;
    const char* script;
    const char* device;
    std::string out;
    Lines log;
};

TEST(Getrandom, Degradation) {
    // Waiting for the pool means polling /dev/random without a time limit (-1). The device is
    // opened just for that and closed unread; the bytes come from /dev/urandom, which does not
    // block on an unseeded pool.
    const Lines wait = {"open /dev/random cloexec", "poll /dev/random -1", "close /dev/random"};
    // Joins pieces of an expected log in order, so that `wait` can stand at the point where the
    // wait must happen.
    auto cat = [](std::initializer_list<Lines> parts) {
        Lines all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // Script entries are used up one per getrandom call, and calls after the last entry succeed in
    // full. In the first row, 32 bytes are asked for: EINTR leaves 32 to go, 5 bytes leave 27,
    // EINTR leaves 27, 1 byte leaves 26, and the last call delivers those. Flags are 0 for secure
    // bytes, 4 for insecure ones and 1 for non-blocking.
    const Case cases[] = {
        {"interrupted and short calls continue",
         {"s32"},
         "EINTR,5,EINTR,1",
         "",
         pattern(0, 32) + "\n",
         {"getrandom 32 0 EINTR", "getrandom 32 0 5", "getrandom 27 0 EINTR", "getrandom 27 0 1",
          "getrandom 26 0 26"}},
        {"zero bytes make no call",
         {"s0", "i0", "k"},
         "",
         "",
         "\n\n" + pattern(0, 16) + "\n",
         {"getrandom 16 4 16"}},
        {"ENOSYS: the device after waiting once for the pool",
         {"s16", "s4", "k"},
         "ENOSYS",
         "",
         pattern(0, 16) + "\n" + pattern(16, 4) + "\n" + pattern(20, 16) + "\n",
         cat({{"getrandom 16 0 ENOSYS"},
              wait,
              {"open /dev/urandom cloexec", "read /dev/urandom 16 16", "read /dev/urandom 4 4",
               "read /dev/urandom 16 16"}})},
        {"EPERM: insecure bytes skip the wait, secure ones wait once",
         {"k", "s8", "s8"},
         "EPERM",
         "",
         pattern(0, 16) + "\n" + pattern(16, 8) + "\n" + pattern(24, 8) + "\n",
         cat({{"getrandom 16 4 EPERM", "open /dev/urandom cloexec", "read /dev/urandom 16 16"},
              wait,
              {"read /dev/urandom 8 8", "read /dev/urandom 8 8"}})},
        {"the device's zero-length requests still wait once",
         {"i1", "s0", "s0"},
         "ENOSYS",
         "",
         pattern(0, 1) + "\n\n\n",
         cat({{"getrandom 1 4 ENOSYS", "open /dev/urandom cloexec", "read /dev/urandom 1 1"},
              wait})},
        {"EINVAL: no insecure flag, non-blocking from then on",
         {"k", "k", "s4"},
         "EINVAL",
         "",
         pattern(0, 16) + "\n" + pattern(16, 16) + "\n" + pattern(32, 4) + "\n",
         {"getrandom 16 4 EINVAL", "getrandom 16 1 16", "getrandom 16 1 16", "getrandom 4 0 4"}},
        {"EAGAIN early at boot: the device without waiting, getrandom again next time",
         {"k", "k"},
         "EINVAL,EAGAIN",
         "",
         pattern(0, 16) + "\n" + pattern(16, 16) + "\n",
         {"getrandom 16 4 EINVAL", "getrandom 16 1 EAGAIN", "open /dev/urandom cloexec",
          "read /dev/urandom 16 16", "getrandom 16 1 16"}},
        {"short and interrupted device reads continue",
         {"i7"},
         "ENOSYS",
         "short,eintr",
         pattern(0, 7) + "\n",
         {"getrandom 7 4 ENOSYS", "open /dev/urandom cloexec", "read /dev/urandom 7 EINTR",
          "read /dev/urandom 7 3", "read /dev/urandom 4 EINTR", "read /dev/urandom 4 3",
          "read /dev/urandom 1 EINTR", "read /dev/urandom 1 1"}},
        {"an interrupted poll is repeated",
         {"s2"},
         "ENOSYS",
         "polleintr",
         pattern(0, 2) + "\n",
         {"getrandom 2 0 ENOSYS", "open /dev/random cloexec", "poll /dev/random -1",
          "poll /dev/random -1", "close /dev/random", "open /dev/urandom cloexec",
          "read /dev/urandom 2 2"}},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args, c.script, c.device);
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        // The whole log must match, so a needless extra call, a second wait or a reopened device
        // fails the case even when the bytes are right.
        EXPECT_EQ(r.log, c.log) << c.name;
    }
}

TEST(Getrandom, UnrecoverableFailuresPanic) {
    struct Fail {
        const char* name;
        Lines args;
        const char* script;
        const char* device;
        // The complete panic message with its final newline, as it follows the location line.
        std::string message;
    };
    // The same error can be fatal or not depending on the flags. EAGAIN falls back to the device
    // only after a call with flag 1; with 0 or 4 it panics. A first EINVAL swaps flag 4 for 1, and
    // a second has no further fallback. In the last row, 9 is POLLIN (1) together with POLLERR
    // (8), where exactly 1 is required.
    const Fail cases[] = {
        {"another error", {"s3"}, "EBADF", "", "failed to generate random data\n"},
        {"EAGAIN without the non-blocking flag",
         {"s3"},
         "EAGAIN",
         "",
         "failed to generate random data\n"},
        {"EAGAIN with the insecure flag", {"k"}, "EAGAIN", "", "failed to generate random data\n"},
        {"EINVAL with the non-blocking flag",
         {"k"},
         "EINVAL,EINVAL",
         "",
         "failed to generate random data\n"},
        {"/dev/random missing",
         {"s3"},
         "ENOSYS",
         "norandom",
         "failed to open /dev/random: Os { code: 2, kind: NotFound, message: \"No such file or "
         "directory\" }\n"},
        {"/dev/urandom forbidden",
         {"i3"},
         "ENOSYS",
         "nourandom",
         "failed to generate random data: Os { code: 13, kind: PermissionDenied, message: "
         "\"Permission denied\" }\n"},
        {"/dev/urandom at its end",
         {"s3"},
         "ENOSYS",
         "eof",
         "failed to generate random data: Error { kind: UnexpectedEof, message: \"failed to fill "
         "whole buffer\" }\n"},
        {"poll fails", {"s3"}, "ENOSYS", "pollfail", "poll(\"/dev/random\") failed\n"},
        {"poll reports more than readiness",
         {"s3"},
         "ENOSYS",
         "pollerr",
         "assertion `left == right` failed\n  left: 9\n right: 1\n"},
    };
    for (const Fail& c : cases) {
        Outcome r = run(c.args, c.script, c.device);
        EXPECT_EQ(r.exit_code, 101) << c.name;
        // The request fails before anything is printed, so partly filled bytes must not reach the
        // output.
        EXPECT_EQ(r.out, "") << c.name;
        // The search stops at the colon before the line number, so edits to the source file do not
        // break the test.
        EXPECT_NE(r.err.find("panicked at library/std/src/sys/random/linux.cpp:"),
                  std::string::npos)
            << c.name << "\n"
            << r.err;
        // The leading ":\n" ties the message to the start of the line right after the panic's
        // location.
        EXPECT_NE(r.err.find(":\n" + c.message), std::string::npos) << c.name << "\n" << r.err;
    }
}

// The real kernel, in this process: every length is filled completely.
TEST(Getrandom, FillsEveryByte) {
    for (bool insecure : {false, true}) {
        for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{256}, size_t{1} << 20}) {
            // Unfilled bytes would keep the marker; a random byte equals it
            // with probability 1/256, so count runs instead of single bytes.
            std::vector<unsigned char> a(n + 16, 0), b(n + 16, 0xff);
            // The slice starts 8 bytes into a buffer of n + 16, which leaves 8 guard bytes on
            // either side, even when n is 0.
            rnd::getrandom(zelk::Slice<zelk::u8>{a.data() + 8, n}, insecure);
            rnd::getrandom(zelk::Slice<zelk::u8>{b.data() + 8, n}, insecure);
            size_t same = 0;
            for (size_t i = 0; i < n; ++i) same += a[i + 8] == b[i + 8];
            EXPECT_LE(same, n / 64 + 8) << n;
            // Nothing outside the slice is written.
            for (size_t i = 0; i < 8; ++i) {
                // The two buffers have different fillers because a stray write could happen to
                // equal one of them: a stray 0 is invisible in `a` but shows in `b`.
                EXPECT_EQ(a[i], 0);
                EXPECT_EQ(a[n + 8 + i], 0);
                EXPECT_EQ(b[i], 0xff);
                EXPECT_EQ(b[n + 8 + i], 0xff);
            }
        }
    }
}

TEST(Getrandom, KeysDifferAcrossCallsThreadsAndProcesses) {
    std::set<std::pair<zelk::u64, zelk::u64>> seen;
    std::vector<std::thread> threads;
    std::vector<rnd::RandomKeys> keys(8);
    // `i` is captured by value, since the loop changes it while threads run. Each thread writes
    // its own element of a vector sized beforehand, so no lock is needed.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { keys[i] = rnd::hashmap_random_keys(); });
    // Joining first makes the threads' writes visible to the loop that reads `keys`.
    for (auto& t : threads) t.join();
    for (auto k : keys) seen.insert({k.k0, k.k1});
    EXPECT_EQ(seen.size(), 8u);

    auto a = zelk_test::run_program("random", {.args = {"k"}});
    auto b = zelk_test::run_program("random", {.args = {"k"}});
    // 16 bytes as 32 hex digits and a newline. The check also keeps two empty outputs from being
    // compared.
    ASSERT_EQ(a.out.size(), 33u);
    EXPECT_NE(a.out, b.out);
}

}  // namespace
