// The driver's path operations: lists as one field per component, `none` for
// a missing result, the normalisation error, and bad hexadecimal.
#include <gtest/gtest.h>

#include <string>

#include "conform_support.hpp"

namespace {

using conform_test::Batch;
using conform_test::hex;
using conform_test::run_and_compare;

// An empty result and a missing one differ: an empty field still has its tab, a missing one is the
// word none, and an empty list is a bare "ok".
TEST(ConformPath, OperationsAnswerInTheProtocolsShape) {
    Batch b;
    // Repeated and trailing slashes add no components, while the root is a component of its own.
    b.add("path.components\t" + hex("//a//b/"),
          "ok\t" + hex("/") + "\t" + hex("a") + "\t" + hex("b"));
    b.add("path.components\t" + hex("./a/.."),
          "ok\t" + hex(".") + "\t" + hex("a") + "\t" + hex(".."));
    b.add("path.components\t", "ok");
    b.add("path.parent\t" + hex("/a/b"), "ok\t" + hex("/a"));
    b.add("path.parent\t" + hex("a"), "ok\t");
    b.add("path.parent\t" + hex("/"), "ok\tnone");
    b.add("path.file_name\t" + hex("a/b/"), "ok\t" + hex("b"));
    b.add("path.file_name\t" + hex("a/.."), "ok\tnone");
    b.add("path.file_stem\t" + hex("b.tar.gz"), "ok\t" + hex("b.tar"));
    // A leading dot belongs to the name and starts no extension, whereas the trailing dot in the
    // next request gives an empty one.
    b.add("path.extension\t" + hex(".hidden"), "ok\tnone");
    b.add("path.extension\t" + hex("b."), "ok\t");
    b.add("path.extension\t" + hex("x/a\xff.\xfe"), "ok\t" + hex("\xfe"));
    // An absolute second path replaces the first; an empty one, as below, only adds a separator.
    b.add("path.join\t" + hex("a/b") + "\t" + hex("/etc"), "ok\t" + hex("/etc"));
    b.add("path.join\t" + hex("a") + "\t", "ok\t" + hex("a/"));
    b.add("path.normalize\t" + hex("a/b/../c"), "ok\t" + hex("a/c"));
    // The first `..` cancels a, and the second has nothing left to remove.
    b.add("path.normalize\t" + hex("a/../.."),
          "err\tparent reference `..` points outside of base directory");
    b.add("path.parent\tzz", "bad\tinvalid hex");
    b.add("path.join\t" + hex("a"), "bad\twrong number of arguments");
    run_and_compare(b);
}

}  // namespace
