// The formatting engine and integer formatting against {fmt}, snprintf and
// std::to_chars. Every pair runs both sides in turns over the same 1024
// inputs (bench/support/inputs.hpp), named by what they draw:
//   spread     decimal digit counts spread evenly over 1 to the type's widest
//   counters   0 to 999
//   fullwidth  the low bits of 128-bit random numbers (nearly all 19-20
//              digits for 64 bits)
//   hexspread  hexadecimal digit counts spread evenly over 1 to 16
//   hex16      16 hexadecimal digits
// Both sides of a pair run in turns, timed by the thread's processor time.
// Templates are encoded at compile time here, so {fmt}'s FMT_COMPILE is the
// like-for-like peer; its run-time format_to is printed beside it.
#include <benchmark/benchmark.h>
#include <fmt/compile.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc/src/fmt.hpp"
#include "core/src/fmt/mod.hpp"
#include "support/inputs.hpp"
#include "support/ratio.hpp"
#include "support/sink.hpp"

namespace {

namespace zf = zelk::core::fmt;
namespace in = zelk_bench::inputs;
using in::N;
using zelk::u128;

using Buffer = zelk_bench::Sink<256>;

// These tables are initialised in the order written, and VECTORS further down reads I32_SPREAD
// while it is being built, so they must stay above it. Each needs at least N elements, because
// each() indexes them from 0 to N - 1 with no bounds check.
const std::vector<uint64_t> U64_SPREAD = in::spread_digits<uint64_t>(1);
const std::vector<int64_t> I64_SPREAD = in::spread_digits<int64_t>(2);
const std::vector<int32_t> I32_SPREAD = in::spread_digits<int32_t>(3);
const std::vector<uint32_t> U32_COUNTERS = in::counters<uint32_t>(4);
const std::vector<uint64_t> U64_FULL = in::full_width<uint64_t>(5);
const std::vector<int32_t> I32_FULL = in::full_width<int32_t>(6);
const std::vector<uint64_t> HEX_SPREAD = in::hex_spread(7);
const std::vector<uint64_t> HEX16 = [] {
    std::mt19937_64 rng(8);
    std::vector<uint64_t> v(N);
    // Setting the top bit makes the first hexadecimal digit 8 to f, so no value has fewer than 16
    // digits.
    for (auto& x : v) x = rng() | (uint64_t{1} << 63);
    return v;
}();
// 128-bit values with bit lengths spread evenly over 1 to 128.
const std::vector<u128> U128_SPREAD_BITS = [] {
    std::mt19937_64 rng(9);
    std::vector<u128> v(N);
    for (auto& x : v) {
        const u128 r = (static_cast<u128>(rng()) << 64) | rng();
        // The shift is 0 to 127, never 128, which would be undefined for this type. A shift of 120
        // leaves at most 8 bits, so a value below 256; a shift of 0 keeps all 128.
        x = r >> (rng() % 128);
    }
    return v;
}();
// Six words of 2 to 10 bytes. The record functions pick one with k % 6, so a change in their
// number must be made there too.
const char* const WORDS[] = {"alpha", "beta", "gamma", "delta", "an", "identifier"};

// Every input ROUNDS times per timed call, so that the clock's own cost
// stays below a percent even for the fastest operations.
constexpr size_t ROUNDS = 8;
// Turns an operation on one input index into a callable that runs it ROUNDS * N times, 8 * 1024 =
// 8192. op is captured by copy, so the callable stays valid after this function returns.
template <class Op>
auto each(Op op) {
    return [op] {
        for (size_t r = 0; r < ROUNDS; ++r)
            for (size_t i = 0; i < N; ++i) op(i);
    };
}

// Common body of the one-input-at-a-time benchmarks: wraps both operations with each() and passes
// on the number of operations in one call, which must agree with the loops in each(). peer_name
// names the peer's counter.
template <class Ours, class Peer>
void pair(benchmark::State& st, Ours ours, Peer peer, const char* peer_name) {
    zelk_bench::alternate<zelk_bench::ThreadCpuClock>(st, each(ours), each(peer), ROUNDS * N,
                                                      peer_name);
}

// ---- the three-argument record "{} {} {}": a word, a u64 and an i32 --------

struct Record {
    // References, not copies: a Record only ties together the two tables that are read at the same
    // index, and those tables must outlive it.
    const std::vector<uint64_t>& u;
    const std::vector<int32_t>& i;
};
const Record MIXED{U64_SPREAD, I32_SPREAD};
const Record FULL{U64_FULL, I32_FULL};

// The lambda keeps a reference to r after this function has returned, so r must be a long-lived
// object such as MIXED or FULL; a temporary Record would dangle. The same holds for the other
// record functions below.
auto format3_ours(const Record& r) {
    return [&r](size_t k) {
        // Made inside the timed operation because the peers also start from a bare C string and
        // have to find its length themselves.
        zelk::Str w = zelk::Str::from_cstr(WORDS[k % 6]);
        zelk::String s = zelk::alloc::fmt::format<"{} {} {}">(w, r.u[k], r.i[k]);
        benchmark::DoNotOptimize(s.as_str().ptr);
    };
}
auto format3_fmt(const Record& r) {
    return [&r](size_t k) {
        std::string s = fmt::format("{} {} {}", WORDS[k % 6], r.u[k], r.i[k]);
        benchmark::DoNotOptimize(s.data());
    };
}
auto format3_snprintf(const Record& r) {
    return [&r](size_t k) {
        // The longest record is a word of 10, a u64 of 20 and an i32 of 11 characters, with two
        // spaces and the terminator: 44 bytes. Nothing is cut off, so n is the true length.
        char buf[64];
        int n = snprintf(buf, sizeof buf, "%s %llu %d", WORDS[k % 6],
                         static_cast<unsigned long long>(r.u[k]), r.i[k]);
        // Copied into a string so that this peer, like the other two format3 functions, ends with
        // an owned result.
        std::string s(buf, static_cast<size_t>(n));
        benchmark::DoNotOptimize(s.data());
    };
}
auto write3_ours(const Record& r) {
    return [&r](size_t k) {
        // A new buffer for each record, so that output starts at the beginning and does not pile
        // up over the rounds.
        Buffer b;
        zelk::Str w = zelk::Str::from_cstr(WORDS[k % 6]);
        (void)zf::write(b, zf::format_args<"{} {} {}">(w, r.u[k], r.i[k]));
        benchmark::DoNotOptimize(b.data);
    };
}
auto write3_fmt(const Record& r) {
    return [&r](size_t k) {
        // format_to does not check for the end of a plain array, so it must hold the longest
        // record, 43 characters here. It writes no terminator and returns the end of the text.
        char buf[256];
        auto* end = fmt::format_to(buf, "{} {} {}", WORDS[k % 6], r.u[k], r.i[k]);
        benchmark::DoNotOptimize(end);
    };
}
auto write3_fmt_compile(const Record& r) {
    return [&r](size_t k) {
        char buf[256];
        auto* end = fmt::format_to(buf, FMT_COMPILE("{} {} {}"), WORDS[k % 6], r.u[k], r.i[k]);
        benchmark::DoNotOptimize(end);
    };
}

// The format3 pairs build an owned string on both sides, so the cost of making and freeing it
// counts. The write3 pairs put the same record into a local buffer and leave that cost out.
void BM_format3_mixed_vs_fmt(benchmark::State& st) {
    pair(st, format3_ours(MIXED), format3_fmt(MIXED), "fmt_ns");
}
void BM_format3_mixed_vs_snprintf(benchmark::State& st) {
    pair(st, format3_ours(MIXED), format3_snprintf(MIXED), "snprintf_ns");
}
void BM_write3_mixed_vs_fmt(benchmark::State& st) {
    pair(st, write3_ours(MIXED), write3_fmt(MIXED), "fmt_ns");
}
void BM_write3_mixed_vs_fmt_compile(benchmark::State& st) {
    pair(st, write3_ours(MIXED), write3_fmt_compile(MIXED), "fmt_compile_ns");
}
void BM_write3_fullwidth_vs_fmt(benchmark::State& st) {
    pair(st, write3_ours(FULL), write3_fmt(FULL), "fmt_ns");
}
void BM_write3_fullwidth_vs_fmt_compile(benchmark::State& st) {
    pair(st, write3_ours(FULL), write3_fmt_compile(FULL), "fmt_compile_ns");
}
// A benchmark registered here also needs its name, without BM_, in main's list to have its ratio
// printed.
BENCHMARK(BM_format3_mixed_vs_fmt);
BENCHMARK(BM_format3_mixed_vs_snprintf);
BENCHMARK(BM_write3_mixed_vs_fmt);
BENCHMARK(BM_write3_mixed_vs_fmt_compile);
BENCHMARK(BM_write3_fullwidth_vs_fmt);
BENCHMARK(BM_write3_fullwidth_vs_fmt_compile);

// ---- padded placeholders: width, fill and the hexadecimal prefix ----------

auto padded_ours() {
    // The output is 33 characters for any input: 42 and 0xff give ten spaces and 42 between
    // brackets, a space, then 0x00000000000000ff. The width 18 includes the 0x prefix, which
    // leaves exactly 16 digits. An i32 has at most 11 characters, so it never overflows its width
    // of 12.
    return [](size_t k) {
        Buffer b;
        (void)zf::write(b, zf::format_args<"[{:>12}] {:#018x}">(I32_SPREAD[k], HEX_SPREAD[k]));
        benchmark::DoNotOptimize(b.data);
    };
}
void BM_write_padded_spread_vs_fmt_compile(benchmark::State& st) {
    pair(
        st, padded_ours(),
        [](size_t k) {
            char buf[256];
            auto* end =
                fmt::format_to(buf, FMT_COMPILE("[{:>12}] {:#018x}"), I32_SPREAD[k], HEX_SPREAD[k]);
            benchmark::DoNotOptimize(end);
        },
        "fmt_compile_ns");
}
void BM_write_padded_spread_vs_fmt(benchmark::State& st) {
    pair(
        st, padded_ours(),
        [](size_t k) {
            char buf[256];
            auto* end = fmt::format_to(buf, "[{:>12}] {:#018x}", I32_SPREAD[k], HEX_SPREAD[k]);
            benchmark::DoNotOptimize(end);
        },
        "fmt_ns");
}
BENCHMARK(BM_write_padded_spread_vs_fmt_compile);
BENCHMARK(BM_write_padded_spread_vs_fmt);

// ---- integers to decimal: format_into against to_chars and format_int ------

template <class T>
auto dec_ours(const std::vector<T>& v) {
    return [&v](size_t k) {
        // The widest value passed here is a u128 of 39 digits; an i64 needs at most 20 characters
        // with its sign.
        uint8_t buf[40];
        zelk::Str s = zf::num::format_into(v[k], buf);
        benchmark::DoNotOptimize(s.ptr);
        // DoNotOptimize lets the pointer escape, and ClobberMemory then acts as if memory had been
        // read, so the compiler cannot drop the writes of the digits.
        benchmark::ClobberMemory();
    };
}
template <class T>
auto dec_to_chars(const std::vector<T>& v) {
    return [&v](size_t k) {
        // Large enough for any value in the tables, so to_chars cannot run out of room and its
        // error code needs no test.
        char buf[48];
        auto r = std::to_chars(buf, buf + sizeof buf, v[k]);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::ClobberMemory();
    };
}
template <class T>
auto dec_format_int(const std::vector<T>& v) {
    return [&v](size_t k) {
        // The constructor does the formatting, into a buffer inside the object. It takes integers
        // up to 64 bits, so the u128 table is compared with to_chars and FMT_COMPILE instead.
        fmt::format_int f(v[k]);
        benchmark::DoNotOptimize(f.data());
        benchmark::ClobberMemory();
    };
}
// Through the engine: "{}" into a buffer.
template <class T>
auto dec_write_ours(const std::vector<T>& v) {
    // Formats the same numbers as dec_ours, but with a template, an argument list and a writer
    // around them, so the two show what the engine adds.
    return [&v](size_t k) {
        Buffer b;
        (void)zf::write(b, zf::format_args<"{}">(v[k]));
        benchmark::DoNotOptimize(b.data);
    };
}
template <class T>
auto dec_fmt_compile(const std::vector<T>& v) {
    return [&v](size_t k) {
        char buf[48];
        auto* end = fmt::format_to(buf, FMT_COMPILE("{}"), v[k]);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    };
}

template <class T>
void BM_dec_vs_to_chars(benchmark::State& st, const std::vector<T>& v) {
    // Both sides get the same table, and T comes from its element type, so one template serves
    // every integer width.
    pair(st, dec_ours(v), dec_to_chars(v), "to_chars_ns");
}
template <class T>
void BM_dec_vs_format_int(benchmark::State& st, const std::vector<T>& v) {
    pair(st, dec_ours(v), dec_format_int(v), "format_int_ns");
}
template <class T>
void BM_dec_write_vs_fmt_compile(benchmark::State& st, const std::vector<T>& v) {
    pair(st, dec_write_ours(v), dec_fmt_compile(v), "fmt_compile_ns");
}
// The second argument becomes the suffix of the benchmark's name, here
// BM_dec_vs_to_chars/u64_spread, and the third is passed on as v.
BENCHMARK_CAPTURE(BM_dec_vs_to_chars, u64_spread, U64_SPREAD);
BENCHMARK_CAPTURE(BM_dec_vs_format_int, u64_spread, U64_SPREAD);
BENCHMARK_CAPTURE(BM_dec_vs_to_chars, i64_spread, I64_SPREAD);
BENCHMARK_CAPTURE(BM_dec_vs_format_int, i64_spread, I64_SPREAD);
BENCHMARK_CAPTURE(BM_dec_vs_to_chars, u32_counters, U32_COUNTERS);
BENCHMARK_CAPTURE(BM_dec_vs_format_int, u32_counters, U32_COUNTERS);
BENCHMARK_CAPTURE(BM_dec_vs_to_chars, u64_fullwidth, U64_FULL);
BENCHMARK_CAPTURE(BM_dec_vs_to_chars, u128_spreadbits, U128_SPREAD_BITS);
BENCHMARK_CAPTURE(BM_dec_write_vs_fmt_compile, u64_spread, U64_SPREAD);
BENCHMARK_CAPTURE(BM_dec_write_vs_fmt_compile, i32_spread, I32_SPREAD);
BENCHMARK_CAPTURE(BM_dec_write_vs_fmt_compile, u32_counters, U32_COUNTERS);
BENCHMARK_CAPTURE(BM_dec_write_vs_fmt_compile, u128_spreadbits, U128_SPREAD_BITS);

// ---- u64 to lower-case hexadecimal ----------------------------------------

// "{:x}" through the engine, against {fmt} with the same placeholder.
auto hex_write_ours(const std::vector<uint64_t>& v) {
    return [&v](size_t k) {
        // A u64 has at most 16 hexadecimal digits and no prefix is asked for, so the output is far
        // below the buffer's 256 bytes.
        Buffer b;
        (void)zf::write(b, zf::format_args<"{:x}">(v[k]));
        benchmark::DoNotOptimize(b.data);
    };
}
auto hex_fmt(const std::vector<uint64_t>& v) {
    return [&v](size_t k) {
        // Room for the 16 digits of the widest value; no terminator is written.
        char buf[24];
        auto* end = fmt::format_to(buf, "{:x}", v[k]);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    };
}
auto hex_fmt_compile(const std::vector<uint64_t>& v) {
    return [&v](size_t k) {
        char buf[24];
        auto* end = fmt::format_to(buf, FMT_COMPILE("{:x}"), v[k]);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    };
}
// The trait function on a formatter, against to_chars in base 16.
auto hex_ours(const std::vector<uint64_t>& v) {
    return [&v](size_t k) {
        Buffer b;
        // Calls the hexadecimal function directly on a fresh formatter, with no template to go
        // through, since to_chars has none either. The digits land in b, which is why b.data is
        // what gets observed.
        zf::Formatter f = zf::Formatter::new_(b);
        (void)zf::fmt_lower_hex(v[k], f);
        benchmark::DoNotOptimize(b.data);
    };
}
auto hex_to_chars(const std::vector<uint64_t>& v) {
    return [&v](size_t k) {
        char buf[24];
        // Base 16 gives lower-case digits without a prefix, the same text as "{:x}".
        auto r = std::to_chars(buf, buf + sizeof buf, v[k], 16);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::ClobberMemory();
    };
}

void BM_hex_vs_fmt(benchmark::State& st, const std::vector<uint64_t>& v) {
    // The pairs against {fmt} use the engine, because {fmt} goes through a format string as well;
    // only the to_chars pair uses the direct call.
    pair(st, hex_write_ours(v), hex_fmt(v), "fmt_ns");
}
void BM_hex_vs_fmt_compile(benchmark::State& st, const std::vector<uint64_t>& v) {
    pair(st, hex_write_ours(v), hex_fmt_compile(v), "fmt_compile_ns");
}
void BM_hex_vs_to_chars(benchmark::State& st, const std::vector<uint64_t>& v) {
    pair(st, hex_ours(v), hex_to_chars(v), "to_chars_ns");
}
// Runs each hexadecimal pair on both tables: hexspread varies the length from value to value,
// hex16 keeps it at 16 digits.
BENCHMARK_CAPTURE(BM_hex_vs_fmt, hexspread, HEX_SPREAD);
BENCHMARK_CAPTURE(BM_hex_vs_fmt_compile, hexspread, HEX_SPREAD);
BENCHMARK_CAPTURE(BM_hex_vs_to_chars, hexspread, HEX_SPREAD);
BENCHMARK_CAPTURE(BM_hex_vs_fmt, hex16, HEX16);
BENCHMARK_CAPTURE(BM_hex_vs_fmt_compile, hex16, HEX16);
BENCHMARK_CAPTURE(BM_hex_vs_to_chars, hex16, HEX16);

// ---- Debug of a vector of 100 integers: "[1, 22, 333, ...]" -----------------

// 64 vectors of 100 integers with digit counts spread evenly, both sides.
struct Vectors {
    // ours[i] and peer[i] hold the same 100 numbers in the same order; the comparison depends on
    // it.
    std::vector<zelk::Vec<int32_t>> ours;
    std::vector<std::vector<int32_t>> peer;
};
const Vectors VECTORS = [] {
    Vectors out;
    for (size_t i = 0; i < 64; ++i) {
        zelk::Vec<int32_t> a;
        std::vector<int32_t> b;
        for (size_t k = 0; k < 100; ++k) {
            // The index wraps, since 64 * 100 = 6400 numbers are drawn from N. Vector 10 starts at
            // 1000, takes the last 24 inputs up to 1023 and goes on with 0 to 75.
            a.push(I32_SPREAD[(i * 100 + k) % N]);
            b.push_back(I32_SPREAD[(i * 100 + k) % N]);
        }
        out.ours.push_back(std::move(a));
        out.peer.push_back(std::move(b));
    }
    return out;
}();
// Calls alternate directly instead of pair, because one pass over the 64 vectors already formats
// 6400 integers. The count passed is 64, so the times are per vector, not per integer.
void BM_vec_debug_spread_vs_fmt_ranges(benchmark::State& st) {
    zelk_bench::alternate<zelk_bench::ThreadCpuClock>(
        st,
        [] {
            for (const zelk::Vec<int32_t>& v : VECTORS.ours) {
                // The longest possible text is 100 numbers of 11 characters, 99 separators of 2
                // and two brackets: 1300 bytes.
                zelk_bench::Sink<2048> b;
                (void)zf::write(b, zf::format_args<"{:?}">(v));
                benchmark::DoNotOptimize(b.data);
            }
        },
        [] {
            for (const auto& v : VECTORS.peer) {
                char buf[2048];
                // The ranges header makes "{}" print a vector in brackets with commas, the same
                // text as "{:?}" gives on our side.
                auto* end = fmt::format_to(buf, FMT_COMPILE("{}"), v);
                benchmark::DoNotOptimize(end);
                benchmark::ClobberMemory();
            }
        },
        64, "fmt_ranges_ns");
}
BENCHMARK(BM_vec_debug_spread_vs_fmt_ranges);

}  // namespace

int main(int argc, char** argv) {
    // Each benchmark's name without "BM_" is its ratio's name.
    const char* const names[] = {
        "format3_mixed_vs_fmt",
        "format3_mixed_vs_snprintf",
        "write3_mixed_vs_fmt",
        "write3_mixed_vs_fmt_compile",
        "write3_fullwidth_vs_fmt",
        "write3_fullwidth_vs_fmt_compile",
        "write_padded_spread_vs_fmt_compile",
        "write_padded_spread_vs_fmt",
        "dec_vs_to_chars/u64_spread",
        "dec_vs_format_int/u64_spread",
        "dec_vs_to_chars/i64_spread",
        "dec_vs_format_int/i64_spread",
        "dec_vs_to_chars/u32_counters",
        "dec_vs_format_int/u32_counters",
        "dec_vs_to_chars/u64_fullwidth",
        "dec_vs_to_chars/u128_spreadbits",
        "dec_write_vs_fmt_compile/u64_spread",
        "dec_write_vs_fmt_compile/i32_spread",
        "dec_write_vs_fmt_compile/u32_counters",
        "dec_write_vs_fmt_compile/u128_spreadbits",
        "hex_vs_fmt/hexspread",
        "hex_vs_fmt_compile/hexspread",
        "hex_vs_to_chars/hexspread",
        "hex_vs_fmt/hex16",
        "hex_vs_fmt_compile/hex16",
        "hex_vs_to_chars/hex16",
        "vec_debug_spread_vs_fmt_ranges",
    };
    // The names must match the registrations above, including the part after the slash for
    // captured benchmarks: dec_vs_to_chars/u64_spread belongs to BM_dec_vs_to_chars with the case
    // u64_spread.
    return zelk_bench::run_and_print_ratios(argc, argv, zelk_bench::counter_pairs(names));
}
