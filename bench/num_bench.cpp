// Number conversion against the peers. Every pair runs both sides in turns
// (timed by the thread's processor time) over the same 1024 inputs (bench/support/inputs.hpp),
// named by what they draw:
//   prices     magnitudes below 1e6 with 0 to 6 decimals
//   ints       integers of 1 to 15 digits held in doubles
//   bits       uniform finite bit patterns (half print hundreds of digits
//              in decimal form)
//   moderate   17 significant digits, decimal exponents -20 to 19
// Formatting goes through the engine ("{}" into a buffer) against the peer
// with the same output: to_chars in fixed notation for Display, to_chars
// with its own choice of form for Debug, in scientific notation for the
// exponent form, with a precision for the exact forms, and Dragonbox's
// shortest exponent form. The "layout" rows leave the engine out. Parsing:
// the shortest texts of the same families against fast_float,
// std::from_chars and strtod; integer parsing against std::from_chars.

#include <benchmark/benchmark.h>
#include <dragonbox/dragonbox_to_chars.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/src/fmt/float.hpp"
#include "core/src/num/imp/dec2flt/mod.hpp"
#include "core/src/num/imp/flt2dec/mod.hpp"
#include "core/src/num/mod.hpp"
#include "fast_float/fast_float.h"
#include "support/inputs.hpp"
#include "support/ratio.hpp"
#include "support/sink.hpp"

namespace {

namespace zf = zelk::core::fmt;
namespace zn = zelk::core::num;
namespace f2d = zn::imp::flt2dec;
namespace in = zelk_bench::inputs;
using in::N;

// Each family has its own fixed seed, so a run can be repeated on the same inputs. The vectors
// must stay alive and unchanged while benchmarks run, because they are passed on by reference.
const std::vector<double> PRICES = in::prices(1);
const std::vector<double> INTS = in::integers_in_floats(2);
const std::vector<double> BITS = in::random_bits<double>(3);
const std::vector<double> MODERATE = in::moderate(4);
// Narrowing rounds each price to the nearest float. Near 123456 floats lie 0.0078125 apart, so
// 123456.789012 becomes 123456.7890625.
const std::vector<float> PRICES32 = [] {
    std::vector<float> v;
    for (double d : in::prices(5)) v.push_back(static_cast<float>(d));
    return v;
}();
const std::vector<float> BITS32 = in::random_bits<float>(6);

using BufOut = zelk_bench::Sink<512>;

// Every input ROUNDS times per timed call, so that the clock's own cost
// stays below a percent even for the fastest operations.
constexpr size_t ROUNDS = 4;
// The returned closure holds v by reference and op by value, so v must outlive it. Since op's type
// is a template parameter, the compiler can inline it, and the loop adds no indirect call to
// either side.
template <class T, class Op>
auto each(const std::vector<T>& v, Op op) {
    return [&v, op] {
        for (size_t r = 0; r < ROUNDS; ++r)
            for (const T& x : v) op(x);
    };
}

// Both sides get the same wrapper and the same vector, so loop costs fall on both alike. The count
// passed on is operations per timed call: 4 rounds of 1024 inputs make 4096. peer_name labels the
// peer's counter.
template <class T, class Ours, class Peer>
void pair(benchmark::State& st, const std::vector<T>& v, Ours ours, Peer peer,
          const char* peer_name) {
    zelk_bench::alternate<zelk_bench::ThreadCpuClock>(
        st, each(v, ours), each(v, peer), static_cast<double>(ROUNDS * v.size()), peer_name);
}

// ---- formatting through the engine ----------------------------------------

template <zf::rt::FixedString S>
auto engine() {
    // The format string is a template argument and so fixed at compile time. The lambda is generic
    // to take float and double alike, and each call starts with a fresh sink.
    return [](auto x) {
        BufOut out;
        (void)zf::write(out, zf::format_args<S>(x));
        benchmark::DoNotOptimize(out.data);
    };
}
template <class... Fmt>
auto to_chars_with(Fmt... fmt) {
    // The format arguments are captured by value, since the lambda outlives this call. An empty
    // pack selects the to_chars overload without a format, and two arguments give a format and a
    // precision.
    return [=](auto x) {
        // The longest text comes from tiny doubles in fixed notation: a sign, "0." and up to 324
        // decimals make 327 bytes, so 512 suffice and r.ec is not looked at.
        char out[512];
        auto r = std::to_chars(out, out + sizeof out, x, fmt...);
        // Giving away the pointer and then clobbering memory makes the compiler treat the written
        // bytes as read, so it cannot drop the stores into out.
        benchmark::DoNotOptimize(r.ptr);
        benchmark::ClobberMemory();
    };
}
auto dragonbox_exp() {
    return [](auto x) {
        // The longest shortest form of a double, such as -2.2250738585072014E-308, has 24
        // characters, and Dragonbox adds a NUL.
        char out[64];
        benchmark::DoNotOptimize(jkj::dragonbox::to_chars(x, out));
        benchmark::ClobberMemory();
    };
}

template <class T>
void BM_display_vs_to_chars(benchmark::State& st, const std::vector<T>& v) {
    pair(st, v, engine<"{}">(), to_chars_with(std::chars_format::fixed), "to_chars_ns");
}
template <class T>
void BM_debug_vs_to_chars(benchmark::State& st, const std::vector<T>& v) {
    // Without a format, to_chars takes the shorter of the fixed and scientific texts: 100000.0
    // gives "1e+05", 5 characters against 6.
    pair(st, v, engine<"{:?}">(), to_chars_with(), "to_chars_ns");
}
template <class T>
void BM_exp_vs_to_chars(benchmark::State& st, const std::vector<T>& v) {
    // to_chars writes a sign and at least two digits in the exponent: 1.5 gives "1.5e+00".
    pair(st, v, engine<"{:e}">(), to_chars_with(std::chars_format::scientific), "to_chars_ns");
}
template <class T>
void BM_exp_vs_dragonbox(benchmark::State& st, const std::vector<T>& v) {
    // Dragonbox writes neither a plus sign nor padding in the exponent: 1.5 gives "1.5E0", so this
    // peer has fewer bytes to write than to_chars.
    pair(st, v, engine<"{:e}">(), dragonbox_exp(), "dragonbox_ns");
}
// The second argument becomes the part of the name after the slash, as in
// BM_display_vs_to_chars/f64_prices, and the vector's type selects the template instance. main's
// list has to use the same names.
BENCHMARK_CAPTURE(BM_display_vs_to_chars, f64_prices, PRICES);
BENCHMARK_CAPTURE(BM_display_vs_to_chars, f64_ints, INTS);
BENCHMARK_CAPTURE(BM_display_vs_to_chars, f64_bits, BITS);
BENCHMARK_CAPTURE(BM_display_vs_to_chars, f32_prices, PRICES32);
BENCHMARK_CAPTURE(BM_display_vs_to_chars, f32_bits, BITS32);
BENCHMARK_CAPTURE(BM_debug_vs_to_chars, f64_prices, PRICES);
BENCHMARK_CAPTURE(BM_debug_vs_to_chars, f64_ints, INTS);
BENCHMARK_CAPTURE(BM_debug_vs_to_chars, f64_bits, BITS);
BENCHMARK_CAPTURE(BM_exp_vs_to_chars, f64_prices, PRICES);
BENCHMARK_CAPTURE(BM_exp_vs_to_chars, f64_ints, INTS);
BENCHMARK_CAPTURE(BM_exp_vs_to_chars, f64_bits, BITS);
BENCHMARK_CAPTURE(BM_exp_vs_to_chars, f32_bits, BITS32);
BENCHMARK_CAPTURE(BM_exp_vs_dragonbox, f64_prices, PRICES);
BENCHMARK_CAPTURE(BM_exp_vs_dragonbox, f64_ints, INTS);
BENCHMARK_CAPTURE(BM_exp_vs_dragonbox, f64_bits, BITS);
BENCHMARK_CAPTURE(BM_exp_vs_dragonbox, f32_bits, BITS32);

// The digits and layout alone, without the engine.
auto shortest_exp_layout() {
    // buf and parts are working storage for the conversion, and f.write then puts the text
    // together in out. All of them live on the stack of one call, so nothing is carried over
    // between inputs.
    return [](double d) {
        zelk::u8 buf[f2d::MAX_SIG_DIGITS];
        f2d::Part parts[6];
        zelk::u8 out[64];
        auto f =
            f2d::to_shortest_exp_str(d, f2d::Sign::Minus, false, {buf, sizeof buf}, {parts, 6});
        benchmark::DoNotOptimize(f.write({out, sizeof out}));
        benchmark::ClobberMemory();
    };
}
void BM_exp_layout_vs_dragonbox(benchmark::State& st, const std::vector<double>& v) {
    // The peer is the one of BM_exp_vs_dragonbox, so comparing the two rows for the same inputs
    // shows what the engine adds.
    pair(st, v, shortest_exp_layout(), dragonbox_exp(), "dragonbox_ns");
}
BENCHMARK_CAPTURE(BM_exp_layout_vs_dragonbox, f64_prices, PRICES);
BENCHMARK_CAPTURE(BM_exp_layout_vs_dragonbox, f64_bits, BITS);

// ---- exact forms: a number of places or of significant digits --------------

template <class T>
void BM_precision6_vs_to_chars(benchmark::State& st, const std::vector<T>& v) {
    // The precision asks for exactly six decimals, zeros included: 1.5 gives "1.500000". The
    // shortest digits are therefore not enough in general, and the value has to be rounded at a
    // given place.
    pair(st, v, engine<"{:.6}">(), to_chars_with(std::chars_format::fixed, 6), "to_chars_ns");
}
void BM_precision6_vs_snprintf(benchmark::State& st, const std::vector<double>& v) {
    // snprintf reads its format string anew on every call, while the engine's is a compile-time
    // constant, so this row compares more than digit generation.
    pair(
        st, v, engine<"{:.6}">(),
        [](double d) {
            char out[512];
            benchmark::DoNotOptimize(std::snprintf(out, sizeof out, "%.6f", d));
        },
        "snprintf_ns");
}
template <class T>
void BM_precision2_vs_to_chars(benchmark::State& st, const std::vector<T>& v) {
    // Prices have up to 6 decimals, so many are really rounded here: 12.345678 gives "12.35".
    pair(st, v, engine<"{:.2}">(), to_chars_with(std::chars_format::fixed, 2), "to_chars_ns");
}
template <class T>
void BM_exp_precision3_vs_to_chars(benchmark::State& st, const std::vector<T>& v) {
    // Three places after the point are four significant digits: 1234.5678 gives "1.235e+03" from
    // to_chars.
    pair(st, v, engine<"{:.3e}">(), to_chars_with(std::chars_format::scientific, 3), "to_chars_ns");
}
template <class T>
void BM_exp_precision16_vs_to_chars(benchmark::State& st, const std::vector<T>& v) {
    // Sixteen places make 17 significant digits, enough to tell any two doubles apart. They go
    // beyond the shortest form: 0.1 gives "1.0000000000000001e-01".
    pair(st, v, engine<"{:.16e}">(), to_chars_with(std::chars_format::scientific, 16),
         "to_chars_ns");
}
BENCHMARK_CAPTURE(BM_precision6_vs_to_chars, f64_moderate, MODERATE);
BENCHMARK_CAPTURE(BM_precision6_vs_snprintf, f64_moderate, MODERATE);
BENCHMARK_CAPTURE(BM_precision6_vs_to_chars, f64_prices, PRICES);
BENCHMARK_CAPTURE(BM_precision2_vs_to_chars, f64_prices, PRICES);
BENCHMARK_CAPTURE(BM_exp_precision3_vs_to_chars, f64_prices, PRICES);
BENCHMARK_CAPTURE(BM_exp_precision3_vs_to_chars, f64_moderate, MODERATE);
BENCHMARK_CAPTURE(BM_exp_precision3_vs_to_chars, f64_bits, BITS);
BENCHMARK_CAPTURE(BM_exp_precision16_vs_to_chars, f64_moderate, MODERATE);
BENCHMARK_CAPTURE(BM_exp_precision16_vs_to_chars, f64_bits, BITS);

// ---- parsing -------------------------------------------------------------

std::vector<std::string> shortest_texts(const std::vector<double>& v) {
    // to_chars writes no NUL, so each string is built from the range that ends at r.ptr. The
    // shortest text of a double has at most 24 characters, which leaves buf ample room. Round
    // prices may come out in exponent form, 100000 as "1e+05".
    std::vector<std::string> out;
    for (double d : v) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        out.emplace_back(buf, r.ptr);
    }
    return out;
}
// These read BITS and PRICES during static initialization, which follows the order of definition
// within a file, so they must stay below those two.
const std::vector<std::string> BITS_TEXTS = shortest_texts(BITS);
const std::vector<std::string> PRICES_TEXTS = shortest_texts(PRICES);

// The Str is made from the string's pointer and length. Building it belongs to the timed work, as
// does taking the two pointers on the from_chars sides.
auto parse_ours() {
    return [](const std::string& s) {
        benchmark::DoNotOptimize(zn::float_from_str<double>(zelk::Str(s.data(), s.size())));
    };
}
void BM_parse_vs_fast_float(benchmark::State& st, const std::vector<std::string>& v) {
    pair(
        st, v, parse_ours(),
        [](const std::string& s) {
            // The parser stores the number in d and returns only a status, so both are handed to
            // DoNotOptimize. Otherwise the compiler could drop work that feeds d alone.
            double d;
            benchmark::DoNotOptimize(fast_float::from_chars(s.data(), s.data() + s.size(), d));
            benchmark::DoNotOptimize(d);
        },
        "fast_float_ns");
}
void BM_parse_vs_from_chars(benchmark::State& st, const std::vector<std::string>& v) {
    pair(
        st, v, parse_ours(),
        [](const std::string& s) {
            double d;
            benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), d));
            benchmark::DoNotOptimize(d);
        },
        "from_chars_ns");
}
void BM_parse_vs_strtod(benchmark::State& st, const std::vector<std::string>& v) {
    // strtod takes no length and relies on the NUL that c_str supplies. It also follows the C
    // locale's decimal point, which from_chars does not. The null end pointer means that the end
    // of the number is not asked for.
    pair(
        st, v, parse_ours(),
        [](const std::string& s) { benchmark::DoNotOptimize(std::strtod(s.c_str(), nullptr)); },
        "strtod_ns");
}
BENCHMARK_CAPTURE(BM_parse_vs_fast_float, f64_bits, BITS_TEXTS);
BENCHMARK_CAPTURE(BM_parse_vs_from_chars, f64_bits, BITS_TEXTS);
BENCHMARK_CAPTURE(BM_parse_vs_strtod, f64_bits, BITS_TEXTS);
BENCHMARK_CAPTURE(BM_parse_vs_fast_float, f64_prices, PRICES_TEXTS);
BENCHMARK_CAPTURE(BM_parse_vs_from_chars, f64_prices, PRICES_TEXTS);

// Integer texts with digit counts spread evenly.
template <class T>
std::vector<std::string> int_texts(uint64_t seed) {
    std::vector<std::string> out;
    for (T x : in::spread_digits<T>(seed)) {
        // 32 bytes hold the longest texts used here: 20 digits for the largest uint64_t, and 11
        // characters for -2147483648.
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, x);
        out.emplace_back(buf, r.ptr);
    }
    return out;
}
const std::vector<std::string> U64_TEXTS = int_texts<uint64_t>(7);
const std::vector<std::string> I32_TEXTS = int_texts<int32_t>(8);

template <class T>
void BM_int_parse_vs_from_chars(benchmark::State& st, const std::vector<std::string>& v) {
    // T appears in no parameter, so callers must name it. Both sides parse into the same type and
    // thus have the same range limits to check.
    pair(
        st, v,
        [](const std::string& s) {
            benchmark::DoNotOptimize(zn::int_from_str<T>(zelk::Str(s.data(), s.size())));
        },
        [](const std::string& s) {
            T x;
            benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), x));
            benchmark::DoNotOptimize(x);
        },
        "from_chars_ns");
}
// A plain function per type keeps template arguments out of the registered name, which becomes
// BM_u64_parse_vs_from_chars/spread, as main's list expects.
void BM_u64_parse_vs_from_chars(benchmark::State& st, const std::vector<std::string>& v) {
    BM_int_parse_vs_from_chars<uint64_t>(st, v);
}
void BM_i32_parse_vs_from_chars(benchmark::State& st, const std::vector<std::string>& v) {
    BM_int_parse_vs_from_chars<int32_t>(st, v);
}
BENCHMARK_CAPTURE(BM_u64_parse_vs_from_chars, spread, U64_TEXTS);
BENCHMARK_CAPTURE(BM_i32_parse_vs_from_chars, spread, I32_TEXTS);

}  // namespace

// A benchmark registered above needs its entry in this list to get a ratio, and renaming one means
// changing both places. Each name stands for a single benchmark, since pair times both sides
// within it.
int main(int argc, char** argv) {
    // Each benchmark's name without "BM_" is its ratio's name.
    const char* const names[] = {
        "display_vs_to_chars/f64_prices",
        "display_vs_to_chars/f64_ints",
        "display_vs_to_chars/f64_bits",
        "display_vs_to_chars/f32_prices",
        "display_vs_to_chars/f32_bits",
        "debug_vs_to_chars/f64_prices",
        "debug_vs_to_chars/f64_ints",
        "debug_vs_to_chars/f64_bits",
        "exp_vs_to_chars/f64_prices",
        "exp_vs_to_chars/f64_ints",
        "exp_vs_to_chars/f64_bits",
        "exp_vs_to_chars/f32_bits",
        "exp_vs_dragonbox/f64_prices",
        "exp_vs_dragonbox/f64_ints",
        "exp_vs_dragonbox/f64_bits",
        "exp_vs_dragonbox/f32_bits",
        "exp_layout_vs_dragonbox/f64_prices",
        "exp_layout_vs_dragonbox/f64_bits",
        "precision6_vs_to_chars/f64_moderate",
        "precision6_vs_snprintf/f64_moderate",
        "precision6_vs_to_chars/f64_prices",
        "precision2_vs_to_chars/f64_prices",
        "exp_precision3_vs_to_chars/f64_prices",
        "exp_precision3_vs_to_chars/f64_moderate",
        "exp_precision3_vs_to_chars/f64_bits",
        "exp_precision16_vs_to_chars/f64_moderate",
        "exp_precision16_vs_to_chars/f64_bits",
        "parse_vs_fast_float/f64_bits",
        "parse_vs_from_chars/f64_bits",
        "parse_vs_strtod/f64_bits",
        "parse_vs_fast_float/f64_prices",
        "parse_vs_from_chars/f64_prices",
        "u64_parse_vs_from_chars/spread",
        "i32_parse_vs_from_chars/spread",
    };
    return zelk_bench::run_and_print_ratios(argc, argv, zelk_bench::counter_pairs(names));
}
