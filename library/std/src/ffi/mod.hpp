// The C-string and OS-string types, where programs look for them.
#pragma once

#include "alloc/src/ffi/c_str.hpp"
#include "core/src/ffi/c_str.hpp"
#include "std/src/ffi/os_str.hpp"

namespace zelk::std::ffi {
using core::ffi::CStr;
using core::ffi::FromBytesUntilNulError;
using core::ffi::FromBytesWithNulError;
using os_str::OsStr;
using os_str::OsString;
using ::zelk::alloc::ffi::CString;
using ::zelk::alloc::ffi::FromVecWithNulError;
using ::zelk::alloc::ffi::IntoStringError;
using ::zelk::alloc::ffi::NulError;
}  // namespace zelk::std::ffi
