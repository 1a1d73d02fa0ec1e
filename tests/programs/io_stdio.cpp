// Standard streams from a whole process; argv[1] names the scenario.
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "entry.hpp"
#include "std/src/io/stdio.hpp"
#include "std/src/panicking.hpp"
#include "std/src/sys/fd/unix.hpp"

namespace zio = zelk::std::io;
using zelk::core::fmt::format_args;

namespace {

// Prints while it is being printed.
struct Nested {};
zelk::core::fmt::Result fmt_display(const Nested&, zelk::core::fmt::Formatter& f) {
    zio::_print(format_args<"inner">());
    return f.write_str("+");
}

void after_cleanup() {
    zio::_print(format_args<"A">());
    fixture::write_str(1, "R");
}

// While set, a write to descriptor 1 panics inside the writer. This
// definition stands in for the C library's for the whole process.
bool panic_in_stdout_write = false;

void tail_after_cleanup() {
    zio::_print(format_args<"tail">());
    fixture::write_str(1, ";raw");
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
    if (fd == 1 && panic_in_stdout_write) zelk::core::panicking::panic("write panicked");
    return syscall(SYS_write, fd, buf, n);
}

namespace {

int run(const char* mode) {
    if (strcmp(mode, "partial") == 0) {
        zio::_print(format_args<"line\n">());
        zio::_print(format_args<"partial {}">(7));
    } else if (strcmp(mode, "panicked_writer") == 0) {
        // The line's flush panics in the inner write, which leaves the
        // writer marked as panicked; the exit cleanup still makes it
        // unbuffered, so the exit handler's partial line goes out at once.
        atexit(tail_after_cleanup);
        zio::_print(format_args<"lost">());
        panic_in_stdout_write = true;
        auto r = zelk::std::panic::catch_unwind([] { zio::_print(format_args<"\n">()); });
        panic_in_stdout_write = false;
        if (r.is_ok()) return 3;
    } else if (strcmp(mode, "after_cleanup") == 0) {
        atexit(after_cleanup);
        zio::_print(format_args<"main\n">());
    } else if (strcmp(mode, "buffered_until_newline") == 0) {
        // The partial line waits in the buffer while the raw write goes out.
        zio::_print(format_args<"held">());
        fixture::write_str(1, "raw;");
        zio::_print(format_args<" line\n">());
        fixture::write_str(1, "raw2;");
    } else if (strcmp(mode, "closed") == 0) {
        for (int i = 0; i < 100; ++i) zio::_print(format_args<"line {}\n">(i));
        zio::_print(format_args<"partial">());
        auto r = zio::stdout().flush();
        zio::_eprint(format_args<"flush ok: {}\n">(r.is_ok()));
    } else if (strcmp(mode, "nested") == 0) {
        zio::_print(format_args<"<{}>\n">(Nested{}));
    } else if (strcmp(mode, "broken_pipe") == 0) {
        for (int i = 0; i < 100000; ++i) zio::_print(format_args<"line {}\n">(i));
    } else if (strcmp(mode, "stderr") == 0) {
        zio::_eprint(format_args<"to {} {}\n">(zelk::Str("stderr"), -5));
        zio::_eprint(format_args<"no newline">());
        fixture::write_str(2, ";raw");
    } else if (strcmp(mode, "stdin_lines") == 0) {
        auto in = zio::stdin();
        for (;;) {
            zelk::String s;
            auto r = in.read_line(s);
            if (r.is_err()) {
                zio::_print(format_args<"error {}\n">(r.error()));
                return 2;
            }
            zio::_print(format_args<"{}:{}|">(r.value(), s.as_str()));
            if (r.value() == 0) break;
        }
        zelk::u8 buf[4];
        auto e = in.read_exact(zelk::Slice<zelk::u8>{buf, 4});
        if (e.is_err()) zio::_print(format_args<"\nexact: {:?}\n">(e.error()));
        zelk::Vec<zelk::u8> rest;
        auto all = in.read_to_end(rest);
        zio::_print(format_args<"to_end: {}\n">(all.is_ok() ? all.value() : 999));
    } else if (strcmp(mode, "stdin_iter") == 0) {
        auto it = zio::stdin().lines();
        for (auto l = it.next(); l.is_some(); l = it.next()) {
            if (l->is_err()) return 2;
            zio::_print(format_args<"[{}]">(l->value().as_str()));
        }
    } else if (strcmp(mode, "stdin_string") == 0) {
        zelk::String s = zelk::String::from("pre:");
        auto r = zio::stdin().read_to_string(s);
        if (r.is_err())
            zio::_print(format_args<"error {} [{}]\n">(r.error(), s.as_str()));
        else
            zio::_print(format_args<"{} [{}]\n">(r.value(), s.as_str()));
    } else if (strcmp(mode, "leaked_lock") == 0) {
        // Another thread holds standard output forever; exit must not wait for it.
        zio::_print(format_args<"kept">());
        static std::atomic<bool> locked{false};
        std::thread([] {
            auto l = zio::stdout().lock();
            locked.store(true);
            for (;;) pause();
        }).detach();
        while (!locked.load()) usleep(1000);
    } else if (strcmp(mode, "threads") == 0) {
        // Each print is one piece of output even when threads race; the
        // pieces of one line come from three separate writes.
        std::thread ts[4];
        for (int t = 0; t < 4; ++t)
            ts[t] = std::thread([t] {
                for (int i = 0; i < 2000; ++i)
                    zio::_print(format_args<"T{} {} {}\n">(t, i, zelk::Str("payload-payload")));
            });
        for (auto& th : ts) th.join();
    } else if (strcmp(mode, "take_fd") == 0) {
        zio::_print(format_args<"before\np">());
        auto fd = zelk::std::os::unix::io::take_fd(zio::stdout());
        if (fd.is_err()) return 2;
        zelk::std::sys::fd::unix::FileDesc moved(std::move(fd.value()));
        (void)zio::write_all(moved, zio::bytes_of("moved\n"));
        zio::_print(format_args<"after\n">());
        auto again = zelk::std::os::unix::io::replace_stdio_fd(
            1, zelk::std::os::fd::OwnedFd::from_raw_fd(std::move(moved).into_raw_fd()));
        if (again.is_err()) return 3;
        zio::_print(format_args<"back\n">());
    } else if (strcmp(mode, "debug_handles") == 0) {
        zio::_print(format_args<"{:?} {:?} {:?}\n">(zio::stdin(), zio::stdout(), zio::stderr()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    return fixture::start([mode]() -> int { return run(mode); }, argc, argv);
}
