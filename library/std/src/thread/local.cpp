#include "std/src/thread/local.hpp"

#include "core/src/panicking.hpp"

namespace zelk::std::thread::local {

// The message with AccessError's Debug text in place of its placeholder, until
// the panic message becomes a template.
void panic_access_error(SourceLocation loc) {
    core::panicking::panic(
        "cannot access a Thread Local Storage value during or after destruction: AccessError",
        core::panic::Location(loc));
}

}  // namespace zelk::std::thread::local
