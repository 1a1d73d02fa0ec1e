// Networking: a loopback TCP echo of 1 KiB messages (one connection, one
// round trip per iteration) through TcpStream against the same loop in plain
// C; IPv6 parsing and printing against inet_pton and inet_ntop, over the
// address shapes that programs meet (loopback, link-local with and without
// "::", documentation and provider prefixes, all eight groups, IPv4-mapped).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/src/net/display_buffer.hpp"
#include "std/src/net/mod.hpp"
#include "support/ratio.hpp"

namespace {

namespace zn = zelk::std::net;
using zelk::Slice;
using zelk::u8;

// Both clients send and then await exactly this many bytes per round trip. The server does not use
// it and echoes whatever each recv returns.
constexpr size_t MESSAGE = 1024;

// A plain C echo server: a thread per connection.
class EchoServer {
public:
    // sin_port stays zero, so bind picks a free port and getsockname reads it back. The socket
    // listens before the thread starts, so a client that connects ahead of the first accept4 waits
    // in the backlog.
    EchoServer() {
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listen_fd_, 16) != 0)
            abort();
        socklen_t len = sizeof a;
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // shutdown wakes the accept4 that serve blocks in, which close alone does not do on Linux.
    // Once thread_ is joined, connections_ can no longer grow while it is walked. An echo thread
    // leaves its recv when its client closes, so the clients have to be gone before this runs.
    ~EchoServer() {
        shutdown(listen_fd_, SHUT_RDWR);
        close(listen_fd_);
        thread_.join();
        for (std::thread& t : connections_) t.join();
    }
    uint16_t port() const { return port_; }

private:
    // Runs on thread_, the only thread that adds to connections_. Any failure of accept4 ends the
    // loop, including the one that the destructor's shutdown causes. The lambda takes c by value
    // because the variable ends with each pass.
    void serve() {
        for (;;) {
            int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            connections_.emplace_back([c] { echo(c); });
        }
    }
    static void echo(int c) {
        {
            int one = 1;
            // Without TCP_NODELAY, Nagle's algorithm may hold back a small reply until earlier
            // bytes are acknowledged, and the benchmark would time that wait.
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char buf[65536];
            ssize_t n;
            // TCP keeps no message bounds, so one recv may return only part of a message. It
            // returns 0 once the client has closed.
            while ((n = recv(c, buf, sizeof buf, 0)) > 0) {
                ssize_t off = 0;
                // send may take fewer bytes than offered: with n = 1024 and a first send of 600,
                // the next one offers 424. MSG_NOSIGNAL makes a closed peer an error return
                // instead of a SIGPIPE.
                while (off < n) {
                    ssize_t w = send(c, buf + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
                    if (w <= 0) break;
                    off += w;
                }
            }
        }
        close(c);
    }
    int listen_fd_;
    uint16_t port_;
    std::thread thread_;
    std::vector<std::thread> connections_;
};

// Built on the first call, made while a client connects, so a run that filters out the echo
// benchmarks opens no socket. It lives until exit and serves all echo benchmarks.
EchoServer& server() {
    static EchoServer s;
    return s;
}

// The && skips the read after a failed write, because waiting for an echo of bytes that were not
// sent could block forever.
bool round_trip_ours(zn::TcpStream& s, const u8* out, u8* in) {
    return zelk::std::io::write_all(s, Slice<const u8>{out, MESSAGE}).is_ok() &&
           zelk::std::io::read_exact(s, Slice<u8>{in, MESSAGE}).is_ok();
}

// Partial sends and receives are resumed at off. A recv of 0, meaning that the server closed,
// counts as failure, which also keeps the second loop from spinning.
bool round_trip_c(int fd, const char* out, char* in) {
    size_t off = 0;
    while (off < MESSAGE) {
        ssize_t w = send(fd, out + off, MESSAGE - off, MSG_NOSIGNAL);
        if (w <= 0) return false;
        off += static_cast<size_t>(w);
    }
    off = 0;
    while (off < MESSAGE) {
        ssize_t r = recv(fd, in + off, MESSAGE - off, 0);
        if (r <= 0) return false;
        off += static_cast<size_t>(r);
    }
    return true;
}

struct OursClient {
    zn::TcpStream stream;
    // is_err is tested before value() is touched. A stream whose set_nodelay fails is refused too,
    // so both clients are timed with the same socket option.
    static zelk::Option<OursClient> connect() {
        auto s = zn::TcpStream::connect(zn::Ipv4Addr::LOCALHOST, server().port());
        if (s.is_err() || s.value().set_nodelay(true).is_err()) return zelk::None;
        return zelk::Some(OursClient{std::move(s.value())});
    }
};

// -1 when it cannot connect.
int c_client() {
    // A failed socket call needs no test of its own: connect on -1 fails and the function returns
    // -1.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server().port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void BM_echo_ours(benchmark::State& st) {
    auto c = OursClient::connect();
    if (c.is_none()) return st.SkipWithError("connect");
    std::vector<u8> out(MESSAGE, 'z'), in(MESSAGE);
    for (auto _ : st) {
        if (!round_trip_ours(c->stream, out.data(), in.data())) return st.SkipWithError("echo");
        benchmark::DoNotOptimize(in.data());
    }
}
// The client sleeps in recv while the server's thread works, so processor time would miss most of
// a round trip. UseRealTime also adds "/real_time" to the reported name, which main has to repeat.
BENCHMARK(BM_echo_ours)->UseRealTime();

void BM_echo_c(benchmark::State& st) {
    int fd = c_client();
    if (fd < 0) return st.SkipWithError("connect");
    std::vector<char> out(MESSAGE, 'z'), in(MESSAGE);
    for (auto _ : st) {
        if (!round_trip_c(fd, out.data(), in.data())) break;
        benchmark::DoNotOptimize(in.data());
    }
    close(fd);
}
BENCHMARK(BM_echo_c)->UseRealTime();

// Both loops in every iteration, in alternating batches of 16 round trips on
// two connections: on a shared machine whose speed drifts, the ratio of the
// sums is steadier than that of two separate runs.
void BM_echo_alternating(benchmark::State& st) {
    using Clock = std::chrono::steady_clock;
    using Ns = std::chrono::duration<double, std::nano>;
    constexpr int BATCH = 16;
    auto c = OursClient::connect();
    int fd = c_client();
    if (c.is_none() || fd < 0) return st.SkipWithError("connect");
    std::vector<u8> out(MESSAGE, 'z'), in(MESSAGE);
    std::vector<char> cout(MESSAGE, 'z'), cin(MESSAGE);
    Clock::duration to{}, tp{};
    bool ok = true;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        // The call stands left of &&, so every round trip runs even after one has failed, and ok
        // still remembers the failure.
        for (int i = 0; i < BATCH; ++i)
            ok = round_trip_ours(c->stream, out.data(), in.data()) && ok;
        const auto t1 = Clock::now();
        for (int i = 0; i < BATCH; ++i) ok = round_trip_c(fd, cout.data(), cin.data()) && ok;
        const auto t2 = Clock::now();
        to += t1 - t0;
        tp += t2 - t1;
    }
    close(fd);
    // Checked after the loop, so that sums containing failed round trips are not turned into a
    // ratio.
    if (!ok) return st.SkipWithError("echo");
    // The count is round trips per side: 100 iterations of 16 give 1600.
    zelk_bench::set_ratio_counters(st, Ns(to).count(), Ns(tp).count(),
                                   static_cast<double>(st.iterations() * BATCH), "c_ns");
}
BENCHMARK(BM_echo_alternating)->UseRealTime();

// Each parse or print iteration goes through all twelve texts, so a reported time is for twelve
// addresses, not one.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> t = {
        "::1",
        "fe80::1",
        "fe80::1ff:fe23:4567:890a",
        "2001:db8::8a2e:370:7334",
        "2001:0db8:85a3:0000:0000:8a2e:0370:7334",
        "2606:4700:4700::1111",
        "2a00:1450:4001:82a::200e",
        "::ffff:192.168.1.20",
        "1:2:3:4:5:6:7:8",
        "ff02::fb",
        "::",
        "2001:db8:0:1:1:1:1:1",
    };
    return t;
}

void BM_parse_ours(benchmark::State& st) {
    const auto& t = texts();
    for (auto _ : st) {
        for (const std::string& s : t) {
            auto r = zelk::core::net::parser::parse_ipv6(
                Slice<const u8>{reinterpret_cast<const u8*>(s.data()), s.size()});
            benchmark::DoNotOptimize(r);
        }
    }
}
BENCHMARK(BM_parse_ours);

void BM_parse_inet_pton(benchmark::State& st) {
    const auto& t = texts();
    unsigned char out[16];
    for (auto _ : st) {
        for (const std::string& s : t) {
            // inet_pton takes no length and needs the terminating NUL, hence c_str.
            int r = inet_pton(AF_INET6, s.c_str(), out);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_parse_inet_pton);

// Parsed before the timed loops, so printing is measured alone. value() requires that parse_ipv6
// accepts each entry of texts().
std::vector<zelk::core::net::Ipv6Addr> addrs() {
    std::vector<zelk::core::net::Ipv6Addr> out;
    for (const std::string& s : texts())
        out.push_back(zelk::core::net::parser::parse_ipv6(
                          Slice<const u8>{reinterpret_cast<const u8*>(s.data()), s.size()})
                          .value());
    return out;
}

void BM_print_ours(benchmark::State& st) {
    auto a = addrs();
    for (auto _ : st) {
        for (const auto& x : a) {
            // 39 is the longest address in hexadecimal groups: 8 groups of 4 digits and 7 colons.
            zelk::core::net::display_buffer::DisplayBuffer<39> buf;
            auto f = zelk::core::fmt::Formatter::new_(buf);
            benchmark::DoNotOptimize(fmt_display(x, f));
            benchmark::DoNotOptimize(buf);
        }
    }
}
BENCHMARK(BM_print_ours);

void BM_print_inet_ntop(benchmark::State& st) {
    auto a = addrs();
    for (auto _ : st) {
        for (const auto& x : a) {
            char buf[INET6_ADDRSTRLEN];
            benchmark::DoNotOptimize(inet_ntop(AF_INET6, x.octets(), buf, sizeof buf));
            benchmark::DoNotOptimize(buf);
        }
    }
}
BENCHMARK(BM_print_inet_ntop);

}  // namespace

// The alternating row names a single benchmark and its "ratio" counter, as that benchmark times
// both sides itself. The other rows name two benchmarks, ours first. The names must match the
// registered ones exactly.
int main(int argc, char** argv) {
    return zelk_bench::run_and_print_ratios(
        argc, argv,
        {{"tcp_echo_1k_vs_c", "BM_echo_ours/real_time", "BM_echo_c/real_time"},
         {"tcp_echo_1k_vs_c_alternating", "BM_echo_alternating/real_time", "", "ratio"},
         {"ipv6_parse_vs_inet_pton", "BM_parse_ours", "BM_parse_inet_pton"},
         {"ipv6_print_vs_inet_ntop", "BM_print_ours", "BM_print_inet_ntop"}});
}
