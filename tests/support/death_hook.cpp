// In the child of a death test, a panic ends the process after its report,
// as in a program built to abort on panic. GoogleTest runs a death test's
// statement inside a C++ catch-all, which an unwinding panic would otherwise
// reach; everywhere else panics unwind as usual.
#include <gtest/gtest.h>

#include <cstdlib>

#include "std/src/panicking.hpp"

namespace {

struct InstallDeathHook {
    InstallDeathHook() {
        zelk::std::panicking::set_hook(
            zelk::std::panic::hook_from([](const zelk::std::panic::PanicHookInfo& info) {
                zelk::std::panicking::default_hook(info);
                // A panic that may not unwind ends the process by itself.
                if (info.can_unwind && testing::internal::InDeathTestChild()) std::abort();
            }));
    }
} install_death_hook;

}  // namespace
