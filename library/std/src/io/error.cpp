/*
 * Builds, frees and prints the packed I/O error word. A custom error takes two heap blocks, the
 * error object and a `Custom` record pointing at it: `new_` makes the first and passes it to
 * `_new`, which makes the second and tags its address. `drop_custom` releases both. The two
 * formatters switch on the tag, and the text of an OS error is looked up only there, because the
 * word holds just its number.
 */
#include "std/src/io/error.hpp"

#include <new>

#include "alloc/src/alloc.hpp"
#include "alloc/src/boxed.hpp"
#include "core/src/fmt/builders.hpp"
#include "std/src/sys/io/error/unix.hpp"

namespace zelk::std::io::error {

namespace {

using core::fmt::Formatter;
namespace fmt = core::fmt;
using core::alloc::Layout;
using ::zelk::alloc::alloc::Global;

// Used both to allocate and to free the record, so the two cannot disagree.
constexpr Layout CUSTOM_LAYOUT = Layout::from_size_align_unchecked(sizeof(Custom), alignof(Custom));

// The boxed object of `Error::new`: its text, shown padded or quoted.
struct StringError {
    ::zelk::alloc::string::String text;
};
static_assert(sizeof(StringError) == 24 && alignof(StringError) == 8);
fmt::Result fmt_display(const StringError& e, Formatter& f) { return f.pad(e.text.as_str()); }
fmt::Result fmt_debug(const StringError& e, Formatter& f) {
    return fmt::fmt_debug(e.text.as_str(), f);
}

// Takes ownership: the `DynBox` destroys the object and frees its memory when it goes out of
// scope.
void drop_boxed(core::error::DynError e) {
    ::zelk::alloc::boxed::DynBox<core::error::ErrorVTable> dropped(e.data, e.vtable);
}

}  // namespace

// Call this right after the failing operation, since later library calls may overwrite errno.
Error Error::last_os_error() { return from_raw_os_error(sys::io::error::unix::errno_()); }

ErrorKind Error::os_kind(i32 code) { return sys::io::error::unix::decode_error_kind(code); }

// The error's bytes are freed with the parameter.
Error Error::from(::zelk::alloc::ffi::c_str::NulError) {
    return from_static_message(const_error::C_STRING_NUL);
}

Error Error::_new(ErrorKind kind, core::error::DynError boxed) {
    auto r = Global::allocate(CUSTOM_LAYOUT);
    if (r.is_err()) {
        // No record will own the object now, so it is released here.
        drop_boxed(boxed);
        ::zelk::alloc::alloc::handle_alloc_error(CUSTOM_LAYOUT);
    }
    auto* c = ::new (static_cast<void*>(r.value())) Custom{boxed, kind};
    // The record's alignment of 8 leaves the low address bits clear, so adding 1 sets the tag and
    // subtracting 1 in `custom()` restores the pointer.
    return Error(reinterpret_cast<u64>(c) + repr_bitpacked::TAG_CUSTOM);
}

Error Error::new_(ErrorKind kind, Str text) {
    constexpr Layout BOX =
        Layout::from_size_align_unchecked(sizeof(StringError), alignof(StringError));
    ::zelk::alloc::string::String s = ::zelk::alloc::string::String::from(text);
    auto r = Global::allocate(BOX);
    if (r.is_err()) ::zelk::alloc::alloc::handle_alloc_error(BOX);
    auto* obj = ::new (static_cast<void*>(r.value())) StringError{::std::move(s)};
    // Ownership of the object passes to `_new`, which also releases it if its own allocation
    // fails.
    return _new(kind, core::error::dyn_error(*obj));
}

void Error::drop_custom() {
    // Given up before the boxed error's drop, which may panic; the record and
    // the box are freed either way.
    Custom* c = custom();
    // Word 0 does not carry the custom tag, so a later `drop()` on this error does nothing.
    repr_ = 0;
    ::zelk::alloc::boxed::FreeOnExit record{c, CUSTOM_LAYOUT};
    // Runs while `record` is in scope, so the record is freed after the object, even during
    // unwinding.
    drop_boxed(c->error);
}

// A moved-from error must not be passed in: its word 0 would be taken for a message pointer.
fmt::Result fmt_display(const Error& e, Formatter& f) {
    u64 w = e.as_raw();
    switch (e.tag()) {
        case repr_bitpacked::TAG_SIMPLE_MESSAGE:
            // The message tag is 0, so the word is the pointer itself, with nothing to strip.
            return f.pad(reinterpret_cast<const StaticMessage*>(w)->message);
        case repr_bitpacked::TAG_CUSTOM: {
            auto inner = e.get_ref();
            return inner->vtable->fmt_display(inner->data, f);
        }
        case repr_bitpacked::TAG_OS: {
            i32 code = *e.raw_os_error();
            ::zelk::alloc::string::String msg = sys::io::error::unix::error_string(code);
            // Code 2 prints its system text followed by "(os error 2)". This goes straight to the
            // output, so it is not padded as a constant message is.
            return fmt::write(f.out, fmt::format_args<"{} (os error {})">(msg.as_str(), code));
        }
        default:
            return f.write_str(core::io::error::as_str(e.kind()));
    }
}

fmt::Result fmt_debug(const Error& e, Formatter& f) {
    using fmt::DebugRef;
    u64 w = e.as_raw();
    switch (e.tag()) {
        case repr_bitpacked::TAG_SIMPLE_MESSAGE: {
            const auto* m = reinterpret_cast<const StaticMessage*>(w);
            return f.debug_struct_field2_finish("Error", "kind", DebugRef::of(m->kind), "message",
                                                DebugRef::of(m->message));
        }
        case repr_bitpacked::TAG_CUSTOM: {
            ErrorKind kind = e.kind();
            // The object prints through its own Debug function, nested as the "error" field.
            auto inner = *e.get_ref();
            return f.debug_struct_field2_finish("Custom", "kind", DebugRef::of(kind), "error",
                                                DebugRef{inner.data, inner.vtable->fmt_debug});
        }
        case repr_bitpacked::TAG_OS: {
            i32 code = *e.raw_os_error();
            // The kind is not stored for this form; it is decoded from the number each time. The
            // locals keep the values alive while the fields refer to them.
            ErrorKind kind = e.kind();
            ::zelk::alloc::string::String msg = sys::io::error::unix::error_string(code);
            Str text = msg.as_str();
            return f.debug_struct_field3_finish("Os", "code", DebugRef::of(code), "kind",
                                                DebugRef::of(kind), "message", DebugRef::of(text));
        }
        default: {
            // A bare kind has no text of its own, so Debug prints the form `Kind(NotFound)`.
            ErrorKind kind = e.kind();
            return f.debug_tuple_field1_finish("Kind", DebugRef::of(kind));
        }
    }
}

}  // namespace zelk::std::io::error
