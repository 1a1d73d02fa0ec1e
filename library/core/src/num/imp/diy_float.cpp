/*
 * Moves a value to a smaller exponent without changing it: f = 3, e = 5 becomes f = 24 at new_e =
 * 2.
 */
#include "core/src/num/imp/diy_float.hpp"

#include "core/src/panicking.hpp"

namespace zelk::core::num::imp::diy_float {

Fp Fp::normalize_to(i16 new_e) const {
    int edelta = e - new_e;
    if (edelta < 0) [[unlikely]]
        panicking::panic("assertion failed: edelta >= 0");
    // Tested first, as C++ leaves such shifts undefined.
    if (edelta >= 64 || ((f << edelta) >> edelta) != f) [[unlikely]]
        panicking::panic("assertion failed: f << edelta >> edelta == self.f");
    return Fp{f << edelta, new_e};
}

}  // namespace zelk::core::num::imp::diy_float
