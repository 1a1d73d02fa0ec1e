// The numbers that programs print, as benchmark inputs: each family drawn
// from a fixed seed, so that every contestant sees the same values.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace zelk_bench::inputs {

inline constexpr size_t N = 1024;

// A value with exactly `digits` decimal digits (1 to 20), uniform among those
// up to `max`.
inline uint64_t with_digits(std::mt19937_64& rng, unsigned digits, uint64_t max = UINT64_MAX) {
    uint64_t lo = 1;
    for (unsigned i = 1; i < digits; ++i) lo *= 10;
    if (digits == 1) lo = 0;
    uint64_t hi = digits >= 20 ? UINT64_MAX : lo == 0 ? 9 : lo * 10 - 1;
    if (hi > max) hi = max;
    return std::uniform_int_distribution<uint64_t>(lo, hi)(rng);
}

// Integers whose decimal digit counts are spread evenly over 1 to the type's
// widest (the widest count only up to the type's largest value); signed
// ones are negative half the time.
template <class T>
std::vector<T> spread_digits(uint64_t seed) {
    constexpr unsigned MAX_DIGITS = sizeof(T) == 8   ? (std::is_signed_v<T> ? 19 : 20)
                                    : sizeof(T) == 4 ? 10
                                                     : 5;
    constexpr auto MAX = static_cast<uint64_t>(std::numeric_limits<T>::max());
    std::mt19937_64 rng(seed);
    std::vector<T> v(N);
    for (size_t i = 0; i < N; ++i) {
        T x = static_cast<T>(with_digits(rng, 1 + static_cast<unsigned>(i % MAX_DIGITS), MAX));
        if constexpr (std::is_signed_v<T>)
            if (rng() & 1) x = static_cast<T>(0 - x);
        v[i] = x;
    }
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

// Small counters: loop indices, sizes, line numbers, 0 to 999.
template <class T>
std::vector<T> counters(uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<T> v(N);
    for (T& x : v) x = static_cast<T>(rng() % 1000);
    return v;
}

// The low bits of 128-bit random numbers: nearly every 64-bit value has
// 19 or 20 digits, every 32-bit one 9 or 10.
template <class T>
std::vector<T> full_width(uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<T> v(N);
    for (T& x : v) {
        const unsigned __int128 r = (static_cast<unsigned __int128>(rng()) << 64) | rng();
        x = static_cast<T>(r >> (rng() % 64));
        if (std::is_signed_v<T> && (rng() & 1)) x = static_cast<T>(0 - x);
    }
    return v;
}

// 64-bit values whose hexadecimal digit counts are spread evenly over 1 to 16.
inline std::vector<uint64_t> hex_spread(uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> v(N);
    for (size_t i = 0; i < N; ++i) {
        const unsigned nibbles = 1 + static_cast<unsigned>(i % 16);
        uint64_t x = rng() >> (64 - 4 * nibbles);
        x |= uint64_t{1} << (4 * nibbles - 1 - rng() % 4);  // the top nibble non-zero
        v[i] = nibbles == 1 ? rng() % 16 : x;
    }
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

// Prices and measurements: magnitudes below 1e6 with 0 to 6 decimals, half
// negative, as the nearest doubles of those decimal texts.
inline std::vector<double> prices(uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<double> v(N);
    for (size_t i = 0; i < N; ++i) {
        const unsigned decimals = static_cast<unsigned>(i % 7);
        double scale = 1;
        for (unsigned d = 0; d < decimals; ++d) scale *= 10;
        const uint64_t units = rng() % static_cast<uint64_t>(1e6 * scale);
        v[i] = static_cast<double>(units) / scale;
        if (rng() & 1) v[i] = -v[i];
    }
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

// Integers held in doubles (counts, ids, sums of whole numbers): 1 to 15
// digits, evenly.
inline std::vector<double> integers_in_floats(uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<double> v(N);
    for (size_t i = 0; i < N; ++i)
        v[i] = static_cast<double>(with_digits(rng, 1 + static_cast<unsigned>(i % 15)));
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

// Uniform over the finite bit patterns: every binary exponent equally often,
// so half print hundreds of digits in decimal form.
template <class F>
std::vector<F> random_bits(uint64_t seed) {
    using Bits = std::conditional_t<sizeof(F) == 8, uint64_t, uint32_t>;
    std::mt19937_64 rng(seed);
    std::vector<F> v;
    while (v.size() < N) {
        const Bits b = static_cast<Bits>(rng());
        F x;
        std::memcpy(&x, &b, sizeof x);
        if (std::isfinite(x)) v.push_back(x);
    }
    return v;
}

// Values with 17 random significant digits and decimal exponents spread
// evenly over -20 to 19: what is printed with a fixed number of places.
inline std::vector<double> moderate(uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<double> v(N);
    for (size_t i = 0; i < N; ++i) {
        const int e = static_cast<int>(i % 40) - 20;
        v[i] = std::ldexp(static_cast<double>(rng() >> 11), -53) * std::pow(10.0, e);
    }
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

}  // namespace zelk_bench::inputs
