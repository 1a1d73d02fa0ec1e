// Shortest output through the formatting traits ("{}" and "{:e}") against
// std::to_chars, and read back with std::from_chars: every one of the 2^32
// f32 bit patterns, and for f64 10^8 random patterns and 10^7 values near
// decimal and binary boundaries (ZELK_LONG_F64 overrides the random count,
// a tenth of it near boundaries). Spread over the machine's cores
// (ZELK_LONG_THREADS overrides their count); CTest label "long".

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/src/fmt/float.hpp"
#include "core/src/fmt/mod.hpp"
#include "float_peers.hpp"
#include "gtest/gtest.h"

namespace {

namespace zf = zelk::core::fmt;

struct Out {
    char buf[512];
    size_t len = 0;
    zf::Result write_str(zelk::Str s) {
        std::memcpy(buf + len, s.ptr, s.len);
        len += s.len;
        return zf::OK;
    }
};

// to_chars' exponent form with the exponent as we print it: no "+", no
// leading zeros.
size_t peer_exp(char* out, size_t cap, auto v) {
    char tmp[64];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::scientific);
    size_t n = 0;
    const char* p = tmp;
    for (; p < r.ptr && *p != 'e'; ++p) out[n++] = *p;
    out[n] = '\0';
    if (p == r.ptr) return n;  // inf
    out[n++] = 'e';
    ++p;
    if (*p == '-') out[n++] = *p;
    ++p;
    while (p + 1 < r.ptr && *p == '0') ++p;
    while (p < r.ptr && n + 1 < cap) out[n++] = *p++;
    out[n] = '\0';
    return n;
}

// The significant digits (no leading or trailing zeros) and the exponent k
// of 0.ddd × 10^k of a decimal-form text; k is 0 for zero.
void digits_of_decimal(const char* s, size_t n, std::string& d, int& k) {
    d.clear();
    size_t i = s[0] == '-' ? 1 : 0;
    int point = -1;
    for (; i < n; ++i) {
        if (s[i] == '.')
            point = static_cast<int>(d.size());
        else
            d += s[i];
    }
    if (point < 0) point = static_cast<int>(d.size());
    size_t lead = 0;
    while (lead < d.size() && d[lead] == '0') ++lead;
    d.erase(0, lead);
    while (!d.empty() && d.back() == '0') d.pop_back();
    k = d.empty() ? 0 : point - static_cast<int>(lead);
}

// The same from an exponent-form text d.ddde±x, ended by a NUL.
void digits_of_exp(const char* s, size_t n, std::string& d, int& k) {
    d.clear();
    size_t i = s[0] == '-' ? 1 : 0;
    for (; i < n && s[i] != 'e'; ++i)
        if (s[i] != '.') d += s[i];
    while (!d.empty() && d.back() == '0') d.pop_back();
    k = d.empty() || d == "0" ? 0 : std::atoi(s + i + 1) + 1;
    if (d == "0") d.clear();
}

// Every check of one value; an empty result when all hold.
template <class F>
std::string check(F v) {
    Out dec, exp;
    (void)zf::write(dec, zf::format_args<"{}">(v));
    (void)zf::write(exp, zf::format_args<"{:e}">(v));
    char want[64];
    const size_t wn = peer_exp(want, sizeof want, v);
    auto report = [&](const char* what) {
        return std::string(what) + ": " + std::string(want, wn) + " vs " +
               std::string(dec.buf, dec.len) + " / " + std::string(exp.buf, exp.len);
    };
    if (exp.len != wn || std::memcmp(exp.buf, want, wn) != 0) return report("{:e}");
    if (std::isinf(v))
        return dec.len == exp.len && std::memcmp(dec.buf, exp.buf, dec.len) == 0 ? ""
                                                                                 : report("{} inf");
    // "{}" reads back as the same bits, and shows the same digits.
    F back{};
    auto r = std::from_chars(dec.buf, dec.buf + dec.len, back);
    if (r.ec != std::errc() || r.ptr != dec.buf + dec.len ||
        numtest::bits_of(back) != numtest::bits_of(v))
        return report("{} read back");
    thread_local std::string dd, de;
    int kd, ke;
    digits_of_decimal(dec.buf, dec.len, dd, kd);
    digits_of_exp(want, wn, de, ke);
    if (dd != de || kd != ke) return report("{} digits");
    if ((dec.buf[0] == '-') != std::signbit(v)) return report("{} sign");
    return "";
}

// Runs check on the values that `value(i)` gives for i below `count`, in
// chunks over every core; fails with the first fault found.
template <class Value>
void spread(uint64_t count, Value value) {
    constexpr uint64_t CHUNK = 1 << 20;
    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex m;
    std::string first;
    auto work = [&] {
        for (;;) {
            const uint64_t start = next.fetch_add(CHUNK);
            if (start >= count || failed.load()) return;
            const uint64_t end = std::min(count, start + CHUNK);
            for (uint64_t i = start; i < end; ++i) {
                std::string e = value(i);
                if (!e.empty()) {
                    std::lock_guard<std::mutex> g(m);
                    if (!failed.exchange(true)) first = e;
                    return;
                }
            }
        }
    };
    const char* env = std::getenv("ZELK_LONG_THREADS");
    const unsigned n = env != nullptr ? static_cast<unsigned>(std::max(1, std::atoi(env)))
                                      : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < n; ++t) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    EXPECT_FALSE(failed.load()) << first;
}

uint64_t f64_count() {
    const char* s = std::getenv("ZELK_LONG_F64");
    return s != nullptr ? std::strtoull(s, nullptr, 10) : 100000000;
}

// A splitmix step: a different random pattern for every index, whichever
// thread takes it.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

TEST(FloatShortestLong, EveryF32) {
    spread(uint64_t{1} << 32, [](uint64_t i) -> std::string {
        const float v = numtest::from_bits<float>(static_cast<uint32_t>(i));
        if (std::isnan(v)) return "";
        return check(v);
    });
}

TEST(FloatShortestLong, RandomF64) {
    spread(f64_count(), [](uint64_t i) -> std::string {
        const double v = numtest::from_bits<double>(mix(i));
        if (std::isnan(v)) return "";
        return check(v);
    });
}

// Values a few units of the last place from short decimals (prices,
// measurements, round numbers of every magnitude) and from powers of two.
TEST(FloatShortestLong, NearBoundariesF64) {
    spread(f64_count() / 10, [](uint64_t i) -> std::string {
        const uint64_t r = mix(i);
        double v;
        if (i % 2 == 0) {
            const int decimals = static_cast<int>(r % 18);
            const uint64_t units = (r >> 8) % 10000000000ull;
            v = static_cast<double>(units) *
                std::pow(10.0, static_cast<int>((r >> 48) % 40) - 20 - decimals);
        } else {
            v = std::ldexp(1.0, static_cast<int>(r % 2098) - 1074);
        }
        uint64_t b = numtest::bits_of(v);
        const int step = static_cast<int>((r >> 56) % 7) - 3;
        b += static_cast<uint64_t>(static_cast<int64_t>(step));
        v = numtest::from_bits<double>(b);
        if (std::isnan(v)) return "";
        return check(v);
    });
}

}  // namespace
