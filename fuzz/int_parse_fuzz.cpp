// Integer parsing against std::from_chars: the first byte picks the width and
// the radix, the rest is the text. Any difference aborts.

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/src/num/mod.hpp"

namespace {

namespace zn = zelk::core::num;
using zn::IntErrorKind;

// Works out the expected value or error kind with `std::from_chars`, then aborts if the parser
// differs in success, value or kind.
template <class T>
void check(const char* s, size_t n, unsigned radix) {
    auto r = zn::from_ascii_radix<T>({reinterpret_cast<const zelk::u8*>(s), n}, radix);
    // The model: one leading sign, then from_chars must take all the rest.
    IntErrorKind kind = IntErrorKind::Empty;
    bool ok = false;
    T value{};
    if (n == 0) {
        kind = IntErrorKind::Empty;
    } else if (n == 1 && (s[0] == '+' || s[0] == '-')) {
        kind = IntErrorKind::InvalidDigit;
    } else {
        std::string in(s, n);
        bool neg = false;
        // `from_chars` takes no '+', so it is removed; a '-' stays in the text for signed types,
        // so that "-128" is read whole and fits `int8_t`.
        if (in[0] == '+') {
            in.erase(0, 1);
        } else if (static_cast<T>(-1) < 0 && in[0] == '-') {
            neg = true;
        }
        const size_t digits_at = neg ? 1 : 0;
        // Rejects a second sign. Without this, "+-5" would reach `from_chars` as "-5" and pass for
        // signed types. It also catches '-' before an unsigned number, where `neg` stays false.
        if (in.size() == digits_at || in[digits_at] == '-' || in[digits_at] == '+') {
            kind = IntErrorKind::InvalidDigit;
        } else {
            auto fc = std::from_chars(in.data(), in.data() + in.size(), value, radix);
            // Overflow wins over a bad character after the digits: `from_chars` reads the whole
            // run of digits first, so "999x" as `uint8_t` expects PosOverflow.
            if (fc.ec == std::errc::result_out_of_range)
                kind = neg ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow;
            else if (fc.ec != std::errc() || fc.ptr != in.data() + in.size())
                kind = IntErrorKind::InvalidDigit;
            else
                ok = true;
        }
    }
    if (ok != r.is_ok()) std::abort();
    if (ok && r.value() != value) std::abort();
    if (!ok && r.error().kind != kind) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The remainder gives radix 2 to 36 and the quotient, 0 to 7, the type: byte 43 means radix 10
    // and `int8_t`.
    const unsigned radix = 2 + data[0] % 35;
    const char* s = reinterpret_cast<const char*>(data + 1);
    const size_t n = size - 1;
    switch ((data[0] / 35) % 8) {
        case 0:
            check<uint8_t>(s, n, radix);
            break;
        case 1:
            check<int8_t>(s, n, radix);
            break;
        case 2:
            check<uint16_t>(s, n, radix);
            break;
        case 3:
            check<int16_t>(s, n, radix);
            break;
        case 4:
            check<uint32_t>(s, n, radix);
            break;
        case 5:
            check<int32_t>(s, n, radix);
            break;
        case 6:
            check<uint64_t>(s, n, radix);
            break;
        default:
            check<int64_t>(s, n, radix);
            break;
    }
    // 128 bits have no peer; they must not crash and must agree with 64 bits
    // where the value fits.
    auto wide = zn::from_ascii_radix<zelk::i128>({data + 1, n}, radix);
    auto narrow = zn::from_ascii_radix<int64_t>({data + 1, n}, radix);
    // Checked one way only, since a text that overflows 64 bits may still fit 128.
    if (narrow.is_ok() && (wide.is_err() || wide.value() != narrow.value())) std::abort();
    return 0;
}
