// Float parsing against fast_float for the 64- and 32-bit types: the whole
// input is the text. Both must accept the same texts and agree on the bits.
// The half type has no peer: it must agree with rounding the 64-bit result,
// whenever that is not itself a half midpoint.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/src/num/imp/dec2flt/mod.hpp"
#include "fast_float/fast_float.h"

namespace {

namespace zn = zelk::core::num;

// fast_float's grammar is wider (no "+" handling, "infinity" prefixes and
// partial parses); restrict it to ours: the whole text must be taken.
template <class F>
bool peer(const std::string& s, F& out) {
    const char* b = s.data();
    const char* e = s.data() + s.size();
    bool neg = false;
    if (b != e && (*b == '+' || *b == '-')) {
        neg = *b == '-';
        ++b;
    }
    if (b == e || *b == '+' || *b == '-') return false;
    auto r = fast_float::from_chars(b, e, out, fast_float::chars_format::general);
    if (r.ptr != e) return false;
    // fast_float takes "nan(...)" forms; ours does not.
    if (std::isnan(out) && (e - b) != 3) return false;
    if (neg) out = -out;
    return true;
}

template <class F, class B>
void check(const std::string& s) {
    auto r = zn::float_from_str<F>(zelk::Str(s.data(), s.size()));
    F want;
    bool ok = peer(s, want);
    if (r.is_ok() != ok) std::abort();
    if (!ok) return;
    B a, b;
    F got = r.value();
    std::memcpy(&a, &got, sizeof a);
    std::memcpy(&b, &want, sizeof b);
    if (std::isnan(got) && std::isnan(want)) return;
    if (a != b) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string s(reinterpret_cast<const char*>(data), size);
    check<double, uint64_t>(s);
    check<float, uint32_t>(s);
    auto h = zn::float_from_str<zn::f16>(zelk::Str(s.data(), s.size()));
    auto d = zn::float_from_str<double>(zelk::Str(s.data(), s.size()));
    if (h.is_ok() != d.is_ok()) std::abort();
    if (h.is_ok() && !std::isnan(d.value()) && std::fabs(d.value()) < 65520.0) {
        // The nearest half value to the double, by exact comparisons with
        // the midpoints (each is a double). The double is the correctly
        // rounded input, so it lies on the input's side of every midpoint,
        // or on the midpoint itself: then the digits beyond decide.
        const double x = d.value();
        zn::f16 best = zn::f16_from_f32(static_cast<float>(x));
        bool decided = true;
        for (int dir = -1; dir <= 1; dir += 2) {
            zn::f16 nb{static_cast<uint16_t>(best.bits + dir)};
            if ((nb.bits & 0x7fff) >= 0x7c00) continue;  // past the finite values
            const double a = zn::f16_to_f32(best), b = zn::f16_to_f32(nb);
            const double mid = (a + b) / 2;
            if (x == mid) decided = false;
            if (std::fabs(x - b) < std::fabs(x - a)) best = nb;
        }
        if (decided && h.value().bits != best.bits) std::abort();
    }
    return 0;
}
