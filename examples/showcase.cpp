// A tour of the library, written the way a C++ program uses it: `main` hands
// the program's body to the runtime entry, which prepares the process, runs
// the body and returns its exit code. Every line goes
// through standard output. The first argument chooses the exit code:
// `showcase 3; echo $?` prints 3.
#include <fcntl.h>

#include "alloc/src/fmt.hpp"
#include "alloc/src/string.hpp"
#include "alloc/src/sync.hpp"
#include "alloc/src/vec/mod.hpp"
#include "core/src/fmt/float.hpp"
#include "core/src/num/imp/dec2flt/mod.hpp"
#include "core/src/num/mod.hpp"
#include "core/src/panicking.hpp"
#include "std/src/io/error.hpp"
#include "std/src/io/stdio.hpp"
#include "std/src/macros.hpp"
#include "std/src/panicking.hpp"
#include "std/src/process.hpp"
#include "std/src/rt.hpp"
#include "std/src/sync/mod.hpp"
#include "std/src/thread/mod.hpp"
#include "std/src/time.hpp"

namespace {

namespace zfmt = zelk::core::fmt;
namespace znum = zelk::core::num;
namespace zio = zelk::std::io;
namespace zthread = zelk::std::thread;
using zelk::Str;
using zelk::alloc::fmt::format;
using zelk::alloc::string::String;
using zelk::alloc::sync::Arc;
using zelk::alloc::vec::Vec;
using zelk::std::sync::Mutex;
using zelk::std::time::Duration;
using zelk::std::time::Instant;

using zelk::std::println;

void formatting() {
    println<"\n== Formatting: width, alignment, fill, escapes, radixes, floats">();
    println<"  [{:>8}] [{:<8}] [{:*^9}] [{:08.2}]">(Str("right"), Str("left"), Str("mid"),
                                                    -3.14159);
    // The accent is a separate combining code point after a plain "e", so the escaping has to deal
    // with a character that extends the one before it.
    println<"  {:?}">(Str("say \"hi\"\tcafe\u0301 \U0001F30D"));
    println<"  {:?} {:?} {:?}">(U'\'', U'\n', U'\u00e9');
    println<"  255 = {} = {:#x} = {:#X} = {:#o} = {:#b}">(255, 255, 255, 255, 255);
    // The last two values are the largest u64 and minus 2 to the power 100, which needs more than
    // 64 bits.
    println<"  {:+} {:#010x} {} {}">(42, 0xbeef, zelk::u64{~0ull}, zelk::i128{-1} << 100);
    // In double arithmetic 0.1 + 0.2 is not the same value as 0.3, and 0.1f is a float, so it
    // takes the single-precision path.
    println<"  0.1 + 0.2 = {}, 1e-7 = {}, f32 0.1 = {}">(0.1 + 0.2, 1e-7, 0.1f);
    println<"  pi to 3 places = {:.3}, Avogadro = {:e}, {:E}">(3.14159265358979, 6.02214076e23,
                                                               1.5e-10);
}

void parsing() {
    println<"\n== Parsing text into numbers, and the errors for bad input">();
    println<"  \"-1234\" as i32: {}">(znum::int_from_str<zelk::i32>("-1234").unwrap());
    println<"  \"ff\" in base 16: {}">(znum::from_str_radix<zelk::u32>("ff", 16).unwrap());
    println<"  \"2.5e-3\" as f64: {}">(znum::float_from_str<double>("2.5e-3").unwrap());
    // From here on the inputs are bad, so `error()` is read without a check: 300 is above the u8
    // maximum of 255, "12a" has a letter, and "1.2.3" has a second point.
    println<"  \"300\" as u8: {}">(znum::int_from_str<zelk::u8>("300").error());
    println<"  \"12a\" as i32: {}">(znum::int_from_str<zelk::i32>("12a").error());
    println<"  \"1.2.3\" as f64: {}">(znum::float_from_str<double>("1.2.3").error());
}

void collections() {
    println<"\n== Growable vectors and strings: capacity doubles as they grow">();
    Vec<zelk::u32> v;
    String caps;
    for (zelk::u32 i = 0; i < 100; ++i) {
        // Read before the push, so that a capacity is noted only when the push made the vector
        // grow.
        zelk::usize before = v.capacity();
        v.push(i * i);
        if (v.capacity() != before) caps.push_str(format<" {}">(v.capacity()).as_str());
    }
    println<"  100 pushes, capacities:{}; v[99] = {}">(caps, v[99]);
    // Four bytes, then three times nine, then one for the "!": the length printed is 32.
    String s = String::from("zelk");
    for (int i = 0; i < 3; ++i) s.push_str(" and more");
    s.push(U'!');
    println<"  \"{}\" len {} capacity {}">(s, s.len(), s.capacity());
}

void time() {
    println<"\n== Durations and the monotonic clock">();
    println<"  {:?} {:?} {:?} {:.2?}">(Duration::from_millis(1500), Duration::from_micros(2),
                                       Duration::from_nanos(1000123), Duration::from_secs(61));
    // The elapsed time printed varies from run to run, since a sleep may last longer than asked.
    Instant start = Instant::now();
    zthread::sleep(Duration::from_millis(5));
    println<"  slept 5ms; elapsed {:?}">(start.elapsed());
}

void threads() {
    println<"\n== Four named threads add to a counter behind a mutex">();
    auto counter = Arc<Mutex<zelk::u64>>::make(0u);
    Vec<zthread::JoinHandle<zthread::ThreadId>> handles;
    for (int i = 0; i < 4; ++i) {
        String name = format<"worker-{}">(i);
        // Each closure holds its own counted handle to the mutex, so the counter lives as long as
        // a worker may use it.
        auto h = zthread::Builder()
                     .name(name.as_str())
                     .spawn([counter] {
                         // The lock is a temporary that lasts until the end of the statement, so
                         // it is held across the read and the write and let go before the next
                         // round.
                         for (int n = 0; n < 1000; ++n) *counter->lock().unwrap() += 1;
                         return zthread::current::current().id();
                     })
                     .expect("spawn");
        handles.push(std::move(h));
    }
    for (auto& h : handles) {
        Str name = *h.thread().name();
        // Joining consumes the handle and hands back what the closure returned, here the id that
        // the worker read for itself.
        zthread::ThreadId id = std::move(h).join().unwrap();
        println<"  joined '{}' ({:?})">(name, id);
    }
    // Read after every join, so the additions are complete: 4 times 1000 is 4000.
    println<"  counter = {}, Arc strong count = {}">(*counter->lock().unwrap(),
                                                     Arc<Mutex<zelk::u64>>::strong_count(counter));
}

void panics() {
    println<"\n== A panic caught in the program: its payload and its report">();
    // The report goes into a buffer instead of standard error.
    auto capture = zio::stdio::LocalStream::make();
    (void)zio::stdio::set_output_capture(zelk::Some(capture));
    // The closure always panics, so the result is taken as an error without a check. The source
    // location is passed by hand and doesn't refer to this file.
    auto r = zelk::std::panic::catch_unwind([] {
        zelk::core::panicking::panic_fmt(zfmt::format_args<"expected {} items, got {}">(3, 7),
                                         zelk::core::panic::Location{"src/main.zk", 12, 5});
    });
    (void)zio::stdio::set_output_capture(zelk::None);
    Str message = zelk::std::panicking::payload_as_str(r.error().as_ref());
    println<"  payload: {:?}">(message);
    // The report as the default hook wrote it, line by line.
    auto buf = capture->lock().unwrap();
    const char* text = reinterpret_cast<const char*>(buf->as_ptr());
    // `start` is the first byte of the current line. Empty lines are skipped, and text after the
    // last newline would not be printed. For "\nab\n" the newline at 0 only moves `start` to 1,
    // and the one at 3 prints the two bytes "ab".
    for (zelk::usize start = 0, i = 0; i < buf->len(); ++i) {
        if (text[i] != '\n') continue;
        if (i > start) println<"  report: {}">(Str(text + start, i - start));
        start = i + 1;
    }
}

void io_errors() {
    println<"\n== I/O errors as the operating system reports them">();
    if (::open("/nonexistent/zelk", O_RDONLY) < 0) {
        // Must come straight after the failed call, before anything else can overwrite errno.
        auto e = zio::error::Error::last_os_error();
        println<"  open: {} [{:?}]">(e, e.kind());
    }
    // Built from the number alone, without a failing call; 13 is EACCES on Linux.
    println<"  EACCES: {}">(zio::error::Error::from_raw_os_error(13));
}

int program_main(int argc, char** argv) {
    println<"zelk showcase: process {}, {} argument(s)">(zelk::std::process::id(), argc);
    formatting();
    parsing();
    collections();
    time();
    threads();
    panics();
    io_errors();

    // The argument is looked at after all sections have run, so a bad one still gives the full
    // tour and then exit code 2. Without an argument the code is 0, and further arguments are
    // ignored.
    int code = 0;
    if (argc > 1) {
        auto parsed = znum::int_from_str<zelk::i32>(Str::from_cstr(argv[1]));
        if (parsed.is_err()) {
            println<"\nexit code argument: {}">(parsed.error());
            return 2;
        }
        // The system passes on only the low 8 bits of an exit code, so 256 shows up as 0 in the
        // shell.
        code = parsed.value();
    }
    println<"\nexit code {}">(code);
    return code;
}

}  // namespace

// The runtime entry prepares the process, runs the body, flushes standard
// output and turns a panic into exit code 101.
int main(int argc, char** argv) {
    return zelk::std::rt::run(argc, argv, [&] { return program_main(argc, argv); });
}
