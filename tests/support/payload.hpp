// A panic payload for tests: raising it moves `T` into a box.
#pragma once

#include <utility>

#include "alloc/src/boxed.hpp"
#include "core/src/panic/payload.hpp"

// Lets a test panic with any value T: as_payload pairs the object with a static vtable, through
// which the panic code can either borrow the value with get or move it out with take_box.
extern "C" void zelk_test_call_with_cleanup(void (*f)(void*), void* data, int* counter);

namespace zelk_test {

template <class T>
struct TestPayload {
    T value;

    // Leaves the value moved-from, and into_raw passes ownership of the box to the caller.
    static zelk::core::any::AnyRef take_box(void* self) {
        auto* p = static_cast<TestPayload*>(self);
        auto boxed = zelk::alloc::boxed::DynBox<zelk::core::any::AnyVTable>::new_(
            std::move(p->value), &zelk::core::any::ANY_VTABLE_FOR<T>);
        return std::move(boxed).into_raw();
    }
    static zelk::core::any::AnyRef get(void* self) {
        return {&static_cast<TestPayload*>(self)->value, &zelk::core::any::ANY_VTABLE_FOR<T>};
    }
    static constexpr zelk::core::panic::PanicPayloadVTable VTABLE{
        zelk::core::dyn::header_for<TestPayload>(),
        [](const void*, zelk::core::fmt::Formatter&) { return zelk::core::fmt::OK; }, take_box, get,
        [](void*) { return zelk::Str(); }};

    // Points at this object, which must outlive the payload.
    zelk::core::panic::PanicPayload as_payload() { return {this, &VTABLE}; }
};

}  // namespace zelk_test
