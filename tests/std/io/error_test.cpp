/*
 * Checks an I/O error value that packs four forms into one 64-bit word: a static message (tag 0),
 * a boxed custom error (1), an operating system code (2) and a bare kind (3). The KINDS table
 * gives the expected names and texts by numeric kind, and kind_named() turns its names back into
 * kinds for the errno table. Ownership is checked between spy::start() and spy::stop(), which must
 * enclose the drop of the errors being measured. The last parts cover a result without a value, an
 * error with a nested cause and a drop that panics.
 */
#include "std/src/io/error.hpp"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "alloc/alloc_spy.hpp"
#include "io_support.hpp"
#include "std/src/sys/io/error/unix.hpp"
#include "support/drop.hpp"
#include "support/panic.hpp"

namespace {

namespace zio = zelk::std::io;
using io_test::format;
using zelk::core::fmt::format_args;
using zio::Error;
using zio::ErrorKind;

// The C library's own text for a number.
std::string libc_text(int code) {
    char buf[256] = {};
    const char* s = strerror_r(code, buf, sizeof buf);  // GNU form
    // The GNU strerror_r may return a pointer to a fixed text and leave buf untouched, so the
    // returned pointer is used. The conversion copies the text before buf goes out of scope.
    return s;
}

struct KindRow {
    const char* name;
    const char* description;
};
// The kind table, in value order.
const KindRow KINDS[] = {
    {"NotFound", "entity not found"},
    {"PermissionDenied", "permission denied"},
    {"ConnectionRefused", "connection refused"},
    {"ConnectionReset", "connection reset"},
    {"HostUnreachable", "host unreachable"},
    {"NetworkUnreachable", "network unreachable"},
    {"ConnectionAborted", "connection aborted"},
    {"NotConnected", "not connected"},
    {"AddrInUse", "address in use"},
    {"AddrNotAvailable", "address not available"},
    {"NetworkDown", "network down"},
    {"BrokenPipe", "broken pipe"},
    {"AlreadyExists", "entity already exists"},
    {"WouldBlock", "operation would block"},
    {"NotADirectory", "not a directory"},
    {"IsADirectory", "is a directory"},
    {"DirectoryNotEmpty", "directory not empty"},
    {"ReadOnlyFilesystem", "read-only filesystem or storage medium"},
    {"FilesystemLoop", "filesystem loop or indirection limit (e.g. symlink loop)"},
    {"StaleNetworkFileHandle", "stale network file handle"},
    {"InvalidInput", "invalid input parameter"},
    {"InvalidData", "invalid data"},
    {"TimedOut", "timed out"},
    {"WriteZero", "write zero"},
    {"StorageFull", "no storage space"},
    {"NotSeekable", "seek on unseekable file"},
    {"QuotaExceeded", "quota exceeded"},
    {"FileTooLarge", "file too large"},
    {"ResourceBusy", "resource busy"},
    {"ExecutableFileBusy", "executable file busy"},
    {"Deadlock", "deadlock"},
    {"CrossesDevices", "cross-device link or rename"},
    {"TooManyLinks", "too many links"},
    {"InvalidFilename", "invalid filename"},
    {"ArgumentListTooLong", "argument list too long"},
    {"Interrupted", "operation interrupted"},
    {"Unsupported", "unsupported"},
    {"UnexpectedEof", "unexpected end of file"},
    {"OutOfMemory", "out of memory"},
    {"InProgress", "in progress"},
    {"Other", "other error"},
    {"Uncategorized", "uncategorized error"},
};
// The loops below use a literal 42. Changing the number of rows stops the build here, so the loops
// cannot run past the table or miss its end.
static_assert(sizeof KINDS / sizeof KINDS[0] == 42);

TEST(ErrorKind, NamesAndDescriptionsInValueOrder) {
    for (size_t i = 0; i < 42; ++i) {
        // The cast needs kinds numbered from 0 without gaps. A kind inserted in the middle shifts
        // the later ones and shows up as mismatches from that index on.
        auto k = static_cast<ErrorKind>(i);
        EXPECT_EQ(format(format_args<"{:?}">(k)), KINDS[i].name) << i;
        EXPECT_EQ(format(format_args<"{}">(k)), KINDS[i].description) << i;
        // Plain writes: no padding even when a width is asked for.
        EXPECT_EQ(format(format_args<"{:>40}">(k)), KINDS[i].description) << i;
    }
}

ErrorKind kind_named(const char* name) {
    for (size_t i = 0; i < 42; ++i)
        if (strcmp(KINDS[i].name, name) == 0) return static_cast<ErrorKind>(i);
    ADD_FAILURE() << name;
    return ErrorKind::Other;
}

TEST(Error, ErrnoToKindTable) {
    struct Row {
        int code;
        const char* kind;
    };
    // By the C library's own names, so the numbers come from its headers.
    const Row rows[] = {
        {EPERM, "PermissionDenied"},
        {ENOENT, "NotFound"},
        {EINTR, "Interrupted"},
        {E2BIG, "ArgumentListTooLong"},
        {EAGAIN, "WouldBlock"},
        {EWOULDBLOCK, "WouldBlock"},
        {ENOMEM, "OutOfMemory"},
        {EACCES, "PermissionDenied"},
        {EBUSY, "ResourceBusy"},
        {EEXIST, "AlreadyExists"},
        {EXDEV, "CrossesDevices"},
        {ENOTDIR, "NotADirectory"},
        {EISDIR, "IsADirectory"},
        {EINVAL, "InvalidInput"},
        {ETXTBSY, "ExecutableFileBusy"},
        {EFBIG, "FileTooLarge"},
        {ENOSPC, "StorageFull"},
        {ESPIPE, "NotSeekable"},
        {EROFS, "ReadOnlyFilesystem"},
        {EMLINK, "TooManyLinks"},
        {EPIPE, "BrokenPipe"},
        {EDEADLK, "Deadlock"},
        {ENAMETOOLONG, "InvalidFilename"},
        {ENOSYS, "Unsupported"},
        {ENOTEMPTY, "DirectoryNotEmpty"},
        {ELOOP, "FilesystemLoop"},
        {EOPNOTSUPP, "Unsupported"},
        {EADDRINUSE, "AddrInUse"},
        {EADDRNOTAVAIL, "AddrNotAvailable"},
        {ENETDOWN, "NetworkDown"},
        {ENETUNREACH, "NetworkUnreachable"},
        {ECONNABORTED, "ConnectionAborted"},
        {ECONNRESET, "ConnectionReset"},
        {ENOTCONN, "NotConnected"},
        {ETIMEDOUT, "TimedOut"},
        {ECONNREFUSED, "ConnectionRefused"},
        {EHOSTUNREACH, "HostUnreachable"},
        {EINPROGRESS, "InProgress"},
        {ESTALE, "StaleNetworkFileHandle"},
        {EDQUOT, "QuotaExceeded"},
    };
    // Indexed by errno value, so the codes in rows must be below 200: operator[] of a vector does
    // not check. EAGAIN and EWOULDBLOCK may be the same number, which just sets one flag twice.
    std::vector<bool> listed(200, false);
    for (const Row& r : rows) {
        Error e = Error::from_raw_os_error(r.code);
        EXPECT_EQ(e.kind(), kind_named(r.kind)) << r.code;
        EXPECT_EQ(*e.raw_os_error(), r.code);
        listed[static_cast<size_t>(r.code)] = true;
    }
    // Every other number, and 0 and negatives, is uncategorised.
    for (int code = -3; code < 200; ++code) {
        // The sign test has to come first: cast to size_t, -3 would become a huge index.
        if (code >= 0 && listed[static_cast<size_t>(code)]) continue;
        EXPECT_EQ(Error::from_raw_os_error(code).kind(), ErrorKind::Uncategorized) << code;
    }
}

TEST(Error, OsFormsShowTheCLibraryText) {
    // Mixes codes that have a kind (2 and 32) with codes that have none (0, 3, -1 and 4000). Text
    // and kind are fetched at run time, so for 2 the expected Display form is the library's text
    // followed by " (os error 2)".
    for (int code : {2, 0, 3, -1, 32, 4000}) {
        Error e = Error::from_raw_os_error(code);
        std::string text = libc_text(code);
        EXPECT_EQ(format(format_args<"{}">(e)), text + " (os error " + std::to_string(code) + ")");
        std::string kind = format(format_args<"{:?}">(e.kind()));
        EXPECT_EQ(format(format_args<"{:?}">(e)), "Os { code: " + std::to_string(code) +
                                                      ", kind: " + kind + ", message: \"" + text +
                                                      "\" }");
    }
    EXPECT_EQ(Error::from_raw_os_error(2).kind(), ErrorKind::NotFound);
    // The caller's width does not apply to the Os form.
    Error e = Error::from_raw_os_error(2);
    EXPECT_EQ(format(format_args<"{:>60}">(e)), libc_text(2) + " (os error 2)");
}

TEST(Error, LastOsErrorReadsErrno) {
    // Nothing may stand between this and the next line, since a library call could change errno.
    errno = EACCES;
    Error e = Error::last_os_error();
    EXPECT_EQ(*e.raw_os_error(), EACCES);
    EXPECT_EQ(e.kind(), ErrorKind::PermissionDenied);
    // The code is in the upper half and the tag in the lower: EACCES is 13 on Linux, so the word
    // is 13 * 2^32 + 2.
    EXPECT_EQ(e.as_raw(), (uint64_t{EACCES} << 32) | 2);
}

TEST(Error, KindForm) {
    Error e = Error::from(ErrorKind::NotFound);
    // NotFound is kind 0, so the word is just the tag 3. It is still not zero, the value a result
    // without a value uses for success.
    EXPECT_EQ(e.as_raw(), (uint64_t{0} << 32) | 3);
    EXPECT_FALSE(e.raw_os_error().is_some());
    EXPECT_EQ(format(format_args<"{}">(e)), "entity not found");
    EXPECT_EQ(format(format_args<"{:?}">(e)), "Kind(NotFound)");
    EXPECT_EQ(format(format_args<"{:#?}">(e)), "Kind(\n    NotFound,\n)");
}

TEST(Error, StaticMessageFormPadsItsText) {
    Error e = Error::from_static_message(zio::error::const_error::INVALID_UTF8);
    EXPECT_EQ(e.tag(), 0u);
    EXPECT_EQ(e.kind(), ErrorKind::InvalidData);
    EXPECT_EQ(format(format_args<"{}">(e)), "stream did not contain valid UTF-8");
    // The message has 34 characters, so a width of 40 puts 6 spaces in front. Here the caller's
    // width does apply, unlike in the Os form.
    EXPECT_EQ(format(format_args<"{:>40}">(e)), "      stream did not contain valid UTF-8");
    EXPECT_EQ(format(format_args<"{:?}">(e)),
              "Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }");
}

TEST(Error, CustomFormAndItsAllocations) {
    spy::start();
    {
        Error e = Error::new_(ErrorKind::Other, "oh \"no\"");
        EXPECT_EQ(e.tag(), 1u);
        EXPECT_EQ(e.kind(), ErrorKind::Other);
        EXPECT_EQ(format(format_args<"{}">(e)), "oh \"no\"");
        EXPECT_EQ(format(format_args<"{:>9}">(e)), "  oh \"no\"");
        EXPECT_EQ(format(format_args<"{:?}">(e)),
                  "Custom { kind: Other, error: \"oh \\\"no\\\"\" }");
        EXPECT_FALSE(e.raw_os_error().is_some());
        EXPECT_EQ(e.source().data, nullptr);
    }
    auto calls = spy::stop();
    // text buffer, its box, the 24-byte record; all freed (formatting allocates too).
    int allocs = 0, frees = 0, records = 0;
    for (const auto& c : calls) {
        if (c.kind == spy::Call::Alloc) ++allocs;
        if (c.kind == spy::Call::Dealloc) ++frees;
        if (c.kind == spy::Call::Alloc && c.size == 24 && c.align == 8) ++records;
    }
    EXPECT_EQ(allocs, frees) << spy::describe(calls);
    // A lower bound, as formatting may add blocks of the same size; allocations and frees have to
    // be equal.
    EXPECT_GE(records, 2) << spy::describe(calls);
}

TEST(Error, DropCountsPerForm) {
    // Making and dropping: text, box and record for a non-empty text; box and
    // record for an empty one; nothing at all for the other forms.
    struct Case {
        const char* text;
        int allocations;
    };
    // "abc" gives 3 allocations and 3 frees, 6 calls. The empty text needs no buffer of its own,
    // so it gives 2 + 2 = 4. Nothing is formatted here, which is what makes exact counts possible.
    for (Case c : {Case{"abc", 3}, Case{"", 2}}) {
        spy::start();
        { Error e = Error::new_(ErrorKind::Other, zelk::Str::from_cstr(c.text)); }
        auto calls = spy::stop();
        ASSERT_EQ(calls.size(), static_cast<size_t>(2 * c.allocations)) << spy::describe(calls);
        // The order matters as well: the allocations come first and the frees after them, so no
        // temporary block is freed while the error is being built.
        for (int i = 0; i < c.allocations; ++i) EXPECT_EQ(calls[i].kind, spy::Call::Alloc);
        for (size_t i = c.allocations; i < calls.size(); ++i)
            EXPECT_EQ(calls[i].kind, spy::Call::Dealloc);
    }
    spy::start();
    {
        Error a = Error::from(ErrorKind::Other);
        Error b = Error::from_raw_os_error(5);
        Error m = Error::from_static_message(zio::error::const_error::WRITE_ALL_EOF);
    }
    // These forms are held in the word itself or refer to static data, so making and dropping the
    // three leaves no call at all.
    EXPECT_TRUE(spy::stop().empty());
}

TEST(Error, EmptyCustomText) {
    Error e = Error::new_(ErrorKind::Other, "");
    EXPECT_EQ(format(format_args<"{}">(e)), "");
    EXPECT_EQ(format(format_args<"{:?}">(e)), "Custom { kind: Other, error: \"\" }");
}

TEST(Error, MovedFromErrorOwnsNothing) {
    Error a = Error::new_(ErrorKind::InvalidInput, "x");
    Error b = std::move(a);
    EXPECT_EQ(b.kind(), ErrorKind::InvalidInput);
    // Assignment drops what a held. Had a still pointed to the record now owned by b, that record
    // would be freed here and again when b is dropped.
    a = Error::from(ErrorKind::NotFound);
    EXPECT_EQ(a.kind(), ErrorKind::NotFound);
}

// The answer follows the kind, so a bare or custom error counts without carrying EINTR. EAGAIN
// maps to WouldBlock and does not.
TEST(Error, InterruptedInEveryForm) {
    EXPECT_TRUE(Error::from_raw_os_error(EINTR).is_interrupted());
    EXPECT_TRUE(Error::from(ErrorKind::Interrupted).is_interrupted());
    EXPECT_TRUE(Error::new_(ErrorKind::Interrupted, "i").is_interrupted());
    EXPECT_FALSE(Error::from_raw_os_error(EAGAIN).is_interrupted());
}

}  // namespace

namespace {

TEST(Error, ResultWithoutValueIsOneWord) {
    static_assert(sizeof(zio::Result<void>) == 8);
    zio::Result<void> ok = zelk::Ok();
    EXPECT_TRUE(ok.is_ok());
    uint64_t word;
    // Success is the all-zero word, so it takes no separate flag. memcpy reads the bytes without
    // breaking the aliasing rules.
    memcpy(&word, &ok, sizeof word);
    EXPECT_EQ(word, 0u);
    zio::Result<void> err = zelk::Err(Error::from(ErrorKind::TimedOut));
    EXPECT_TRUE(err.is_err());
    memcpy(&word, &err, sizeof word);
    // TimedOut is row 22 of the table counted from 0, and 3 is the kind tag: the result stores the
    // error's word unchanged.
    EXPECT_EQ(word, (uint64_t{22} << 32) | 3);
    EXPECT_EQ(std::move(err).unwrap_err().kind(), ErrorKind::TimedOut);
    // Moving out leaves success behind, which owns nothing.
    zio::Result<void> custom = zelk::Err(Error::new_(ErrorKind::Other, "x"));
    // Both results are destroyed at the end. As custom has become a success, the boxed text is
    // freed once, by taken.
    zio::Result<void> taken = std::move(custom);
    EXPECT_TRUE(custom.is_ok());
    EXPECT_TRUE(taken.is_err());
}

}  // namespace

namespace {

struct Inner {
    int code;
};
zelk::core::fmt::Result fmt_display(const Inner& e, zelk::core::fmt::Formatter& f) {
    return f.write_fmt(zelk::core::fmt::format_args<"inner {}">(e.code));
}
zelk::core::fmt::Result fmt_debug(const Inner& e, zelk::core::fmt::Formatter& f) {
    return f.write_fmt(zelk::core::fmt::format_args<"Inner({})">(e.code));
}
struct Outer {
    Inner cause{7};
    zelk::core::error::DynError source() const { return zelk::core::error::dyn_error(cause); }
};
zelk::core::fmt::Result fmt_display(const Outer&, zelk::core::fmt::Formatter& f) {
    return f.write_str("outer");
}
zelk::core::fmt::Result fmt_debug(const Outer&, zelk::core::fmt::Formatter& f) {
    return f.write_str("Outer");
}

TEST(Error, BoxedObjectKeepsItsSource) {
    Error e = Error::new_(ErrorKind::InvalidData, Outer{});
    EXPECT_EQ(format(format_args<"{}">(e)), "outer");
    EXPECT_EQ(format(format_args<"{:?}">(e)), "Custom { kind: InvalidData, error: Outer }");
    auto src = e.source();
    ASSERT_NE(src.data, nullptr);
    // The data pointer is untyped, and the cast is right only because Outer::source() hands out an
    // Inner. Reading 7 shows that the boxed object's own source() was asked.
    EXPECT_EQ(static_cast<const Inner*>(src.data)->code, 7);
    EXPECT_NE(e.cause().data, nullptr);
    // The other forms have none.
    EXPECT_EQ(Error::from_raw_os_error(1).source().data, nullptr);
}

}  // namespace

namespace {

// An error object whose drop panics: the error is dropped once and its
// boxes are freed (the sanitizer build checks for leaks).
struct PanicsWhenDropped {
    zelk_test::PanickyDrop value;
};
zelk::core::fmt::Result fmt_display(const PanicsWhenDropped&, zelk::core::fmt::Formatter& f) {
    return f.write_str("p");
}
zelk::core::fmt::Result fmt_debug(const PanicsWhenDropped&, zelk::core::fmt::Formatter& f) {
    return f.write_str("P");
}

TEST(Error, CustomErrorWhoseDropPanicsIsDroppedOnce) {
    int drops = 0;
    auto caught = zelk_test::catch_panic([&] {
        // The temporary is moved into the box, and that must not count as a drop. The panic arises
        // when e goes out of scope at the end of the lambda, so catch_panic() has to enclose the
        // whole life of e.
        Error e = Error::new_(ErrorKind::Other, PanicsWhenDropped{{&drops, true}});
    });
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->message, "drop panicked");
    // A second drop during unwinding would give 2.
    EXPECT_EQ(drops, 1);
}

}  // namespace
