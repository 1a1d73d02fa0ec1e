/*
 * Out-of-line panic calls for the big integer template; neither returns, so callers need no
 * recovery path.
 */
#include "core/src/num/imp/bignum.hpp"

#include "core/src/panicking.hpp"

namespace zelk::core::num::imp::bignum::detail {

void index_out_of_bounds(usize index, usize len) { panicking::panic_bounds_check(index, len); }

void assert_failed(Str msg) { panicking::panic(msg); }

}  // namespace zelk::core::num::imp::bignum::detail
