// The hardware-capability words of the auxiliary vector: from `getauxval`,
// or, when it gives nothing, from the file "/proc/self/auxv".
#pragma once

#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::std_detect::detect::os::auxvec {

// The keys of AT_HWCAP and AT_HWCAP2 (named apart from <sys/auxv.h>'s macros).
inline constexpr u64 KEY_HWCAP = 16;
inline constexpr u64 KEY_HWCAP2 = 26;

struct AuxVec {
    u64 at_hwcap = 0;
    u64 at_hwcap2 = 0;
    bool operator==(const AuxVec&) const = default;
};

// The process's words: `getauxval` when either word is non-zero, else the
// file. Only AArch64 reads them; elsewhere the words belong to another
// architecture's feature table and there are none.
ZELK_EXPORT Option<AuxVec> auxv();

// The words of an auxiliary-vector file; none when it cannot be opened or
// read, or holds no AT_HWCAP entry (AT_HWCAP2 is then 0 when absent).
ZELK_EXPORT Option<AuxVec> auxv_from_file(const char* path);
// The same from the file's bytes: (key, value) pairs of machine words up to
// a key of 0; a partial last word reads as if padded with zeros.
ZELK_EXPORT Option<AuxVec> auxv_from_bytes(Slice<const u8> bytes);

}  // namespace zelk::std_detect::detect::os::auxvec
