// Helpers of the float conversion tests: the peers (std::to_chars,
// std::from_chars, fast_float, glibc) and random bit patterns.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "core/src/num/f16.hpp"
#include "fast_float/fast_float.h"

namespace numtest {

template <class F>
struct Bits;
template <>
struct Bits<double> {
    using type = uint64_t;
};
template <>
struct Bits<float> {
    using type = uint32_t;
};

template <class F>
typename Bits<F>::type bits_of(F v) {
    typename Bits<F>::type b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
template <class F>
F from_bits(typename Bits<F>::type b) {
    F v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// A random finite value, uniform over bit patterns.
template <class F>
F random_finite(std::mt19937_64& rng) {
    for (;;) {
        F v = from_bits<F>(static_cast<typename Bits<F>::type>(rng()));
        if (std::isfinite(v)) return v;
    }
}

// The shortest round-trip text of std::to_chars.
template <class F>
std::string shortest(F v, std::chars_format fmt = std::chars_format::general) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, fmt);
    return std::string(buf, r.ptr);
}

// The exact decimal expansion of a binary value, from glibc (which prints
// exactly), in exponent form with `digits` digits after the point.
inline std::string exact_long_double(long double v, int digits) {
    std::string s(digits + 32, '\0');
    int n = std::snprintf(s.data(), s.size(), "%.*Le", digits, v);
    s.resize(n);
    return s;
}

// The nearest value by fast_float; out-of-range inputs give infinity or zero.
template <class F>
F fast_float_parse(const std::string& s) {
    F v{};
    fast_float::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// std::from_chars accepts no leading "+"; it reports out_of_range for results
// that overflow or underflow.
template <class F>
bool from_chars_parse(const std::string& s, F& out) {
    const char* b = s.data();
    if (!s.empty() && s[0] == '+') ++b;
    auto r = std::from_chars(b, s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace numtest
