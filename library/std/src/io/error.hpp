// `std::io::error::Error`: one 64-bit word whose low two bits say what the
// rest is: a constant message record (0), a boxed custom error (1, pointer
// + 1), an OS error number (2, in bits 32-63) or a bare kind (3, likewise).
// Only the custom form owns anything.
#pragma once

#include <utility>

#include <new>
#include <type_traits>

#include "alloc/src/alloc.hpp"
#include "alloc/src/ffi/c_str.hpp"
#include "alloc/src/string.hpp"
#include "core/src/error.hpp"
#include "core/src/io/error.hpp"
#include "core/src/option.hpp"
#include "core/src/result.hpp"

namespace zelk::std::io::error {

using core::io::ErrorKind;

// A message in read-only data; the word points at it, so it is never 0.
struct alignas(8) StaticMessage {
    Str message;
    ErrorKind kind;
};

namespace repr_bitpacked {
inline constexpr u64 TAG_MASK = 3;
inline constexpr u64 TAG_SIMPLE_MESSAGE = 0;
inline constexpr u64 TAG_CUSTOM = 1;
inline constexpr u64 TAG_OS = 2;
inline constexpr u64 TAG_SIMPLE = 3;
}  // namespace repr_bitpacked

// The heap record of the custom form (24 bytes, alignment 8).
struct Custom {
    core::error::DynError error;
    ErrorKind kind;
};
static_assert(sizeof(Custom) == 24 && alignof(Custom) == 8);

class [[nodiscard]] Error {
public:
    // The calling thread's errno, read now.
    ZELK_EXPORT static Error last_os_error();
    static Error from_raw_os_error(i32 code) {
        return Error((static_cast<u64>(static_cast<u32>(code)) << 32) | repr_bitpacked::TAG_OS);
    }
    // `From<ErrorKind>`.
    static Error from(ErrorKind kind) {
        return Error((static_cast<u64>(kind) << 32) | repr_bitpacked::TAG_SIMPLE);
    }
    static Error from_static_message(const StaticMessage& m) {
        return Error(reinterpret_cast<u64>(&m));
    }
    // `From<NulError>`: the bytes are freed; the constant "data provided
    // contains a nul byte" (InvalidInput) is all that is kept.
    ZELK_EXPORT static Error from(::zelk::alloc::ffi::c_str::NulError e);
    // Takes ownership of the boxed object (memory from `Global`, with the
    // size and alignment of its table).
    ZELK_EXPORT static Error _new(ErrorKind kind, core::error::DynError boxed);
    // A custom error holding a copy of `text`.
    ZELK_EXPORT static Error new_(ErrorKind kind, Str text);
    // A custom error holding any error object (Debug and Display, optionally
    // `source()`), boxed.
    template <class T>
    requires(!::std::is_convertible_v<T, Str> && !::std::is_pointer_v<T>) static Error
        new_(ErrorKind kind, T value) {
        constexpr auto l = core::alloc::Layout::from_size_align_unchecked(sizeof(T), alignof(T));
        auto r = ::zelk::alloc::alloc::Global::allocate(l);
        if (r.is_err()) ::zelk::alloc::alloc::handle_alloc_error(l);
        T* obj = ::new (static_cast<void*>(r.value())) T(static_cast<T&&>(value));
        return _new(kind, core::error::dyn_error(*obj));
    }
    // `Error::other`.
    static Error other(Str text) { return new_(ErrorKind::Other, text); }

    Error(Error&& o) : repr_(::std::exchange(o.repr_, 0)) {}
    Error& operator=(Error&& o) {
        if (this != &o) {
            drop();
            repr_ = ::std::exchange(o.repr_, 0);
        }
        return *this;
    }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    // A custom error's drop may panic.
    ~Error() noexcept(false) { drop(); }

    u64 tag() const { return repr_ & repr_bitpacked::TAG_MASK; }
    ErrorKind kind() const {
        switch (tag()) {
            case repr_bitpacked::TAG_SIMPLE_MESSAGE:
                return simple_message()->kind;
            case repr_bitpacked::TAG_CUSTOM:
                return custom()->kind;
            case repr_bitpacked::TAG_OS:
                return os_kind(code());
            default:
                return static_cast<ErrorKind>(repr_ >> 32);
        }
    }
    bool is_interrupted() const { return kind() == ErrorKind::Interrupted; }
    Option<i32> raw_os_error() const {
        if (tag() != repr_bitpacked::TAG_OS) return None;
        return Option<i32>(code());
    }
    // The inner object of the custom form (its `get_ref`), or none.
    Option<core::error::DynError> get_ref() const {
        if (tag() != repr_bitpacked::TAG_CUSTOM) return None;
        return Option<core::error::DynError>(custom()->error);
    }
    // The language's error interface.
    core::error::DynError source() const {
        if (tag() != repr_bitpacked::TAG_CUSTOM) return {};
        auto e = custom()->error;
        return e.vtable->source(e.data);
    }
    core::error::DynError cause() const {
        if (tag() != repr_bitpacked::TAG_CUSTOM) return {};
        auto e = custom()->error;
        return e.vtable->cause(e.data);
    }

    // The word itself, for code that stores errors packed.
    u64 as_raw() const { return repr_; }
    u64 into_raw() && { return ::std::exchange(repr_, 0); }
    static Error from_raw(u64 word) { return Error(word); }

private:
    explicit Error(u64 w) : repr_(w) {}
    i32 code() const { return static_cast<i32>(static_cast<u32>(repr_ >> 32)); }
    const StaticMessage* simple_message() const {
        return reinterpret_cast<const StaticMessage*>(repr_);
    }
    Custom* custom() const { return reinterpret_cast<Custom*>(repr_ - repr_bitpacked::TAG_CUSTOM); }
    ZELK_EXPORT static ErrorKind os_kind(i32 code);
    void drop() {
        if ((repr_ & repr_bitpacked::TAG_MASK) == repr_bitpacked::TAG_CUSTOM) drop_custom();
    }
    ZELK_EXPORT void drop_custom();

    u64 repr_;
};
static_assert(sizeof(Error) == 8);

}  // namespace zelk::std::io::error

namespace zelk::core::result {

// A result without a value is the error's own word: 0 (never an error) for
// success, as compiled code passes it.
template <>
class Result<void, std::io::error::Error> {
    using E = std::io::error::Error;

public:
    Result(OkValue<Unit>&&) : error_(E::from_raw(0)) {}
    template <class U>
    requires ::std::is_constructible_v<E, U&&> Result(ErrValue<U>&& err)
        : error_(::std::move(err.value)) {}
    Result(Result&& o) = default;
    Result& operator=(Result&& o) = default;

    bool is_ok() const { return error_.as_raw() == 0; }
    bool is_err() const { return error_.as_raw() != 0; }

    Unit unwrap(SourceLocation loc = SourceLocation::current()) && {
        if (is_err())
            unwrap_failed("called `Result::unwrap()` on an `Err` value", fmt::DebugRef::of(error_),
                          panic::Location(loc));
        return Unit{};
    }
    Unit expect(Str msg, SourceLocation loc = SourceLocation::current()) && {
        if (is_err()) unwrap_failed(msg, fmt::DebugRef::of(error_), panic::Location(loc));
        return Unit{};
    }
    E unwrap_err(SourceLocation loc = SourceLocation::current()) && {
        if (is_ok())
            unwrap_failed("called `Result::unwrap_err()` on an `Ok` value",
                          fmt::DebugRef::of(unit_), panic::Location(loc));
        return ::std::move(error_);
    }
    Option<Unit> ok() && {
        if (is_err()) return None;
        return Option<Unit>(Unit{});
    }
    Option<E> err() && {
        if (is_ok()) return None;
        return Option<E>(::std::move(error_));
    }

    Unit& value() { return unit_; }
    const Unit& value() const { return unit_; }
    E& error() { return error_; }
    const E& error() const { return error_; }

private:
    E error_;
    [[no_unique_address]] Unit unit_;
};
static_assert(sizeof(Result<void, std::io::error::Error>) == 8);

}  // namespace zelk::core::result

namespace zelk::std::io::error {

ZELK_EXPORT core::fmt::Result fmt_display(const Error& e, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const Error& e, core::fmt::Formatter& f);

// The library's constant errors.
namespace const_error {
#define ZELK_IO_CONST_ERROR(NAME, KIND, TEXT) \
    inline constexpr StaticMessage NAME { Str(TEXT), ErrorKind::KIND }
ZELK_IO_CONST_ERROR(INVALID_UTF8, InvalidData, "stream did not contain valid UTF-8");
ZELK_IO_CONST_ERROR(READ_EXACT_EOF, UnexpectedEof, "failed to fill whole buffer");
ZELK_IO_CONST_ERROR(WRITE_ALL_EOF, WriteZero, "failed to write whole buffer");
ZELK_IO_CONST_ERROR(WRITE_BUFFERED_ZERO, WriteZero, "failed to write the buffered data");
ZELK_IO_CONST_ERROR(INVALID_FILENAME_NUL, InvalidInput,
                    "file name contained an unexpected NUL byte");
ZELK_IO_CONST_ERROR(NUL_IN_PROVIDED_DATA, InvalidInput, "nul byte found in provided data");
ZELK_IO_CONST_ERROR(C_STRING_NUL, InvalidInput, "data provided contains a nul byte");
ZELK_IO_CONST_ERROR(NOT_UNIX_SOCKET, InvalidInput,
                    "file descriptor did not correspond to a Unix socket");
ZELK_IO_CONST_ERROR(UNIX_PATH_NUL, InvalidInput, "paths must not contain interior null bytes");
ZELK_IO_CONST_ERROR(UNIX_PATH_TOO_LONG, InvalidInput, "path must be shorter than SUN_LEN");
ZELK_IO_CONST_ERROR(ZERO_TIMEOUT, InvalidInput, "cannot set a 0 duration timeout");
ZELK_IO_CONST_ERROR(INVALID_PORT, InvalidInput, "invalid port value");
ZELK_IO_CONST_ERROR(INVALID_SOCKET_ADDRESS, InvalidInput, "invalid socket address");
ZELK_IO_CONST_ERROR(INVALID_ARGUMENT, InvalidInput, "invalid argument");
ZELK_IO_CONST_ERROR(INVALID_STACK_SIZE, InvalidInput, "invalid stack size");
ZELK_IO_CONST_ERROR(COPY_NOT_REGULAR_FILE, InvalidInput,
                    "the source path is neither a regular file nor a symlink to a regular file");
ZELK_IO_CONST_ERROR(INVALID_TIMESTAMP, InvalidData, "invalid timestamp");
ZELK_IO_CONST_ERROR(CREATED_UNAVAILABLE_FS, Unsupported,
                    "creation time is not available for the filesystem");
ZELK_IO_CONST_ERROR(CREATED_UNAVAILABLE_PLATFORM, Unsupported,
                    "creation time is not available on this platform currently");
ZELK_IO_CONST_ERROR(CONNECTION_TIMED_OUT, TimedOut, "connection timed out");
ZELK_IO_CONST_ERROR(NO_ERROR_AFTER_POLLHUP, Uncategorized, "no error set after POLLHUP");
ZELK_IO_CONST_ERROR(NO_PROC_SELF_EXE, Uncategorized,
                    "no /proc/self/exe available. Is /proc mounted?");
ZELK_IO_CONST_ERROR(NO_PIDFD, Uncategorized, "no pidfd was created.");
ZELK_IO_CONST_ERROR(READ_BUFFER_ALLOC, OutOfMemory, "failed to allocate read buffer");
ZELK_IO_CONST_ERROR(UNKNOWN_PARALLELISM, NotFound,
                    "the number of hardware threads is not known for the target platform");
#undef ZELK_IO_CONST_ERROR
}  // namespace const_error

template <class T>
using Result = ::zelk::Result<T, Error>;

}  // namespace zelk::std::io::error

namespace zelk::std::io {
using core::io::ErrorKind;
using error::Error;
using error::Result;
}  // namespace zelk::std::io
