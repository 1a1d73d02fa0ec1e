// Float formatting against std::to_chars (shortest) and glibc (exact): the
// first 8 bytes are the bits, the next two pick width and precision.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/src/num/imp/flt2dec/mod.hpp"

namespace {

namespace f2d = zelk::core::num::imp::flt2dec;

// Aborts unless `write` succeeds and reports exactly the length that `len()` promised.
std::string text(const f2d::Formatted& f) {
    static char out[4096];
    auto n = f.write({reinterpret_cast<zelk::u8*>(out), sizeof out});
    if (n.is_none() || *n != f.len()) std::abort();
    return std::string(out, *n);
}

// "d.ddde±x" as digits and the exponent of 0.ddd form.
std::string dk(const std::string& s) {
    // For "1.25e+01" this gives "125 2", since 12.5 is 0.125 times 10 to the 2. Reading the
    // exponent as a number makes "e1" and "e+01" equal, and skipping '-' leaves the sign out of
    // the comparison.
    size_t e = s.find_first_of("eE");
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.' && c != '-') digits += c;
    return digits + " " + std::to_string(std::atoi(s.c_str() + e + 1) + 1);
}

template <class F>
void check(F v, unsigned prec) {
    if (!std::isfinite(v)) return;
    zelk::u8 buf[1024];
    f2d::Part parts[6];
    // The longest text is a double with 309 integer digits and 655 decimals: 967 bytes with sign,
    // point and terminator.
    char want[1400];
    // Shortest: the digits of std::to_chars.
    if (v != 0) {
        auto r =
            std::to_chars(want, want + sizeof want, std::fabs(v), std::chars_format::scientific);
        std::string ours = text(f2d::to_shortest_exp_str(std::fabs(v), f2d::Sign::Minus, false,
                                                         {buf, sizeof buf}, {parts, 6}));
        if (dk(ours) != dk(std::string(want, r.ptr))) std::abort();
    }
    // Exact: glibc prints exactly.
    std::snprintf(want, sizeof want, "%.*f", prec, static_cast<double>(v));
    if (text(f2d::to_exact_fixed_str(v, f2d::Sign::Minus, prec, {buf, sizeof buf}, {parts, 4})) !=
        want)
        std::abort();
    std::snprintf(want, sizeof want, "%.*e", prec, static_cast<double>(v));
    // `%.*e` counts the digits after the point but this call counts all of them, hence `prec + 1`:
    // precision 2 prints 12.5 as 1.25e+01, three digits.
    std::string ours = text(
        f2d::to_exact_exp_str(v, f2d::Sign::Minus, prec + 1, false, {buf, sizeof buf}, {parts, 6}));
    if (dk(ours) != dk(want)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    uint64_t bits;
    std::memcpy(&bits, data, 8);
    unsigned prec = data[8] % 64;
    // Replaces the usual 0 to 63 with 400 to 655.
    if (size > 9 && data[9] == 0xff) prec = 400 + data[8];  // long tails
    double d;
    std::memcpy(&d, &bits, 8);
    check(d, prec);
    float f;
    // The low half of the same bits is tested as a float.
    uint32_t b32 = static_cast<uint32_t>(bits);
    std::memcpy(&f, &b32, 4);
    check(f, prec);
    return 0;
}
