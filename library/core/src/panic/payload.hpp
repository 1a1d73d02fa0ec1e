// The interface of a payload being raised: what the panic runtime hands to the
// unwinder and what a hook may inspect.
#pragma once

#include "core/src/any.hpp"
#include "core/src/dyn.hpp"
#include "core/src/fmt/rt.hpp"

namespace zelk::core::panic {

struct PanicPayloadVTable {
    dyn::Header header;
    // Display of the payload.
    fmt::Result (*fmt)(const void* self, fmt::Formatter& f);
    // Moves the payload out as a boxed dynamically typed value.
    any::AnyRef (*take_box)(void* self);
    // Borrows the payload as a dynamically typed value.
    any::AnyRef (*get)(void* self);
    // The text when the payload is static text; a null pointer otherwise.
    Str (*as_str)(void* self);
};

using PanicPayload = dyn::Ref<PanicPayloadVTable>;

}  // namespace zelk::core::panic
