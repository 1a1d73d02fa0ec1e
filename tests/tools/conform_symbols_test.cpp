// The driver's symbol operations: demangling.
#include <gtest/gtest.h>

#include <string>

#include "conform_support.hpp"

namespace {

using conform_test::Batch;
using conform_test::hex;
using conform_test::run_and_compare;

TEST(ConformSymbols, DemangleGivesBothFormsOrNone) {
    Batch b;
    // The first field keeps the hash, the second drops it.
    b.add("demangle\t" + hex("_ZN4core3fmt5write17h0123456789abcdefE"),
          "ok\t" + hex("core::fmt::write::h0123456789abcdef") + "\t" + hex("core::fmt::write"));
    // The base-62 digits 1234 are 246206; the closing underscore and the s prefix each add one,
    // giving 246208, or 3c1c0 in hexadecimal.
    b.add("demangle\t" + hex("_RNvCs1234_5mypkg3foo"),
          "ok\t" + hex("mypkg[3c1c0]::foo") + "\t" + hex("mypkg::foo"));
    b.add("demangle\t" + hex("main"), "ok\tnone");
    // The literal is split because a hex escape would otherwise take in the E as another digit.
    b.add("demangle\t" + hex("_ZN3fo\xff"
                             "E"),
          "ok\tnone");
    b.add("demangle\t", "ok\tnone");
    b.add("demangle\tzz", "bad\tinvalid hex");
    b.add("demangle", "bad\twrong number of arguments");
    run_and_compare(b);
}

}  // namespace
