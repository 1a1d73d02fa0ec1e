// Everything a C++ program uses of the library, in one include:
// `#include "zelk/zelk.hpp"`. Names follow the language's module paths below
// the namespace `zelk` (`zelk::std::io::stdout`, `zelk::alloc::vec::Vec`);
// the short forms most programs need are also in `zelk::std` itself
// (`zelk::std::println`, `zelk::std::format`, `zelk::std::rt::run`).
//
// `using namespace zelk;` is safe beside the C++ standard library: spell the
// C++ one `::std::` and this library's `zelk::std::`, as a bare `std::` then
// names both.
#pragma once

// core: no heap and no operating system.
#include "core/src/char/mod.hpp"
#include "core/src/ffi/c_str.hpp"
#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/float.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/net/ip_addr.hpp"
#include "core/src/net/socket_addr.hpp"
#include "core/src/num/imp/dec2flt/mod.hpp"
#include "core/src/num/mod.hpp"
#include "core/src/num/nonzero.hpp"
#include "core/src/option.hpp"
#include "core/src/panic/location.hpp"
#include "core/src/panicking.hpp"
#include "core/src/result.hpp"
#include "core/src/str/mod.hpp"
#include "core/src/time.hpp"

// alloc: the heap.
#include "alloc/src/boxed.hpp"
#include "alloc/src/collections/btree/map.hpp"
#include "alloc/src/ffi/c_str.hpp"
#include "alloc/src/fmt.hpp"
#include "alloc/src/rc.hpp"
#include "alloc/src/slice.hpp"
#include "alloc/src/str.hpp"
#include "alloc/src/string.hpp"
#include "alloc/src/sync.hpp"
#include "alloc/src/vec/mod.hpp"

// std: the operating system.
#include "std/src/backtrace.hpp"
#include "std/src/env.hpp"
#include "std/src/ffi/mod.hpp"
#include "std/src/fs.hpp"
#include "std/src/hash/random.hpp"
#include "std/src/io/error.hpp"
#include "std/src/io/mod.hpp"
#include "std/src/io/pipe.hpp"
#include "std/src/io/stdio.hpp"
#include "std/src/macros.hpp"
#include "std/src/net/mod.hpp"
#include "std/src/os/fd/owned.hpp"
#include "std/src/os/unix/net/mod.hpp"
#include "std/src/panic.hpp"
#include "std/src/panicking.hpp"
#include "std/src/path.hpp"
#include "std/src/process.hpp"
#include "std/src/random.hpp"
#include "std/src/rt.hpp"
#include "std/src/sync/mod.hpp"
#include "std/src/thread/mod.hpp"
#include "std/src/time.hpp"

// The library's root namespace: `core`, `alloc` and `std` below it, and the
// primitive types (`u8` ... `u128`, `usize`, `Str`, `Slice`) shared by all three.
namespace zelk {
// The freestanding layer: formatting, numbers, text, `Option` and `Result`,
// no heap and no operating system.
namespace core {}
// The heap layer: vectors, strings, boxes, reference counts, the ordered map,
// the stable sorts, formatting into an owned string.
namespace alloc {}
// The operating-system layer: I/O, threads, locks, time, panics and the
// program entry, with the printing and assertion conveniences.
namespace std {}
}  // namespace zelk
