// The formatting panics, as a whole process sees them.
#include <gtest/gtest.h>

#include <csignal>

#include "support/program.hpp"

namespace {

// Starts the program fmt_panics with a mode argument and judges it from outside, by its signal,
// standard error, exit code and output. The modes in the table have to die by SIGABRT with their
// message, two of them run again to pin the reported source location, and a last mode has to end
// normally.
TEST(FormattingPanics, Messages) {
    const struct {
        const char* mode;
        const char* message;  // the line after "panicked at <location>:"
    } cases[] = {
        {"count", "Formatting argument out of range"},
        {"negative_count", "Formatting argument out of range"},
        {"value_twice", "attempted to format a map value before its key"},
        {"key_twice", "attempted to begin a new map entry without completing the previous one"},
        {"partial", "attempted to finish a map with a partial entry"},
        {"partial_non_exhaustive", "attempted to finish a map with a partial entry"},
        {"fields", "assertion `left == right` failed\n  left: 3\n right: 2"},
        {"format_inner",
         "a formatting trait implementation returned an error when the underlying stream did "
         "not: Error"},
    };
    for (const auto& c : cases) {
        auto r = zelk_test::run_program("fmt_panics", {.args = {c.mode}});
        EXPECT_EQ(r.signal, SIGABRT) << c.mode;
        // The added newlines tie the message to whole lines right after the location's colon, so a
        // longer or indented text does not match.
        EXPECT_NE(r.err.find(std::string(":\n") + c.message + "\n"), std::string::npos)
            << c.mode << ": " << r.err;
        // Searching backwards from offset 0 can only match at the start, so nothing may reach
        // standard error ahead of this header.
        EXPECT_EQ(r.err.rfind("\nthread 'main' (", 0), 0u) << r.err;
    }
    auto fields = zelk_test::run_program("fmt_panics", {.args = {"fields"}});
    EXPECT_NE(fields.err.find(" panicked at library/core/src/fmt/mod:2572:9:\n"), std::string::npos)
        << fields.err;
    auto inner = zelk_test::run_program("fmt_panics", {.args = {"format_inner"}});
    EXPECT_NE(inner.err.find(" panicked at library/alloc/src/fmt:655:14:\n"), std::string::npos)
        << inner.err;
    // The accepting side of the range check: 65535 has to format without a panic.
    auto ok = zelk_test::run_program("fmt_panics", {.args = {"max_count"}});
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(ok.out, "65535 fits\n");
}

}  // namespace
