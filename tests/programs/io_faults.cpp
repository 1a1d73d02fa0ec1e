// Writes a known byte stream to standard output through one of the
// library's writers (argv[1]); run under the fault shim. On an I/O error it
// reports the error's Display on standard error and exits with 3.
#include <stdlib.h>
#include <string.h>

#include "entry.hpp"
#include "std/src/io/buffered/bufwriter.hpp"
#include "std/src/io/stdio.hpp"
#include "std/src/sys/fd/unix.hpp"

namespace zio = zelk::std::io;
using zelk::core::fmt::format_args;

namespace {

// The stream every mode writes: lines "line <i> <filler>\n" of varied length.
zelk::Vec<zelk::u8> pattern() {
    zelk::Vec<zelk::u8> v;
    for (int i = 0; i < 400; ++i) {
        (void)zio::write_fmt(v, format_args<"line {} ">(i));
        for (int k = 0; k < i % 37; ++k) v.push('a' + static_cast<char>(k % 26));
        v.push('\n');
    }
    return v;
}

int report(const zio::Error& e) {
    zio::stdio::attempt_print_to_stderr(format_args<"error: {}\n">(e));
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "write_all";
    auto body = [mode]() -> int {
        zelk::Vec<zelk::u8> p = pattern();
        zelk::Slice<const zelk::u8> all{p.as_ptr(), p.len()};
        if (strcmp(mode, "write_all") == 0) {
            auto out = zelk::std::sys::fd::unix::FileDesc::from_raw_fd(1);
            auto r = zio::write_all(out, all);
            (void)std::move(out).into_raw_fd();
            if (r.is_err()) return report(r.error());
        } else if (strcmp(mode, "bufwriter") == 0) {
            zio::BufWriter<zelk::std::sys::fd::unix::FileDesc> w(
                100, zelk::std::sys::fd::unix::FileDesc::from_raw_fd(1));
            // Pieces of 1 to 250 bytes: some buffered, some straight through.
            zelk::usize at = 0, step = 1;
            while (at < all.len) {
                zelk::usize n = all.len - at < step ? all.len - at : step;
                auto r = w.write_all(zelk::Slice<const zelk::u8>{all.ptr + at, n});
                if (r.is_err()) return report(r.error());
                at += n;
                step = step * 7 % 251 + 1;
            }
            auto r = w.flush();
            (void)std::move(w).into_parts().inner.into_raw_fd();
            if (r.is_err()) return report(r.error());
        } else if (strcmp(mode, "print") == 0) {
            // The same text, formatted piece by piece through standard output.
            for (int i = 0; i < 400; ++i) {
                char filler[40];
                int n = i % 37;
                for (int k = 0; k < n; ++k) filler[k] = static_cast<char>('a' + k % 26);
                zio::_print(
                    format_args<"line {} {}\n">(i, zelk::Str(filler, static_cast<zelk::usize>(n))));
            }
        } else if (strcmp(mode, "vectored") == 0) {
            // Every line as its own slice, through the whole-list algorithm.
            zelk::Vec<zio::IoSlice> list;
            zelk::usize start = 0;
            for (zelk::usize i = 0; i < all.len; ++i)
                if (all.ptr[i] == '\n') {
                    list.push(zio::IoSlice{all.ptr + start, i + 1 - start});
                    start = i + 1;
                }
            auto out = zelk::std::sys::fd::unix::FileDesc::from_raw_fd(1);
            auto r = zio::write_all_vectored(out, list.as_slice());
            (void)std::move(out).into_raw_fd();
            if (r.is_err()) return report(r.error());
        }
        return 0;
    };
    return fixture::start(body, argc, argv);
}
