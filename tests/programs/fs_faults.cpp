// Whole-file writes and copies for the fault-injection tests. Modes:
//   write PATH SIZE      fs::write of SIZE bytes (the file is descriptor 3)
//   copy FROM TO [N]     fs::copy, N times (default once)
//   meta PATH N          fs::metadata N times, printing the length
// Each result is printed as "ok COUNT" or "err KIND: TEXT".
#include <stdlib.h>
#include <string.h>

#include "std/src/fs.hpp"
#include "zelk/zelk.hpp"

namespace {

namespace zfs = zelk::std::fs;

template <class T>
void report(const zelk::std::io::Result<T>& r, zelk::u64 count) {
    if (r.is_ok())
        zelk::std::println<"ok {}">(count);
    else
        zelk::std::println<"err {:?}: {}">(r.error().kind(), r.error());
}

int program(int argc, char** argv) {
    if (argc < 4) return 2;
    if (strcmp(argv[1], "write") == 0) {
        zelk::usize size = strtoul(argv[3], nullptr, 10);
        zelk::Vec<zelk::u8> data;
        for (zelk::usize i = 0; i < size; ++i) data.push(static_cast<zelk::u8>('a' + i % 26));
        auto r = zfs::write(zelk::Str::from_cstr(argv[2]), data.as_slice());
        report(r, size);
        return 0;
    }
    if (strcmp(argv[1], "meta") == 0) {
        int times = atoi(argv[3]);
        for (int i = 0; i < times; ++i) {
            auto m = zfs::metadata(zelk::Str::from_cstr(argv[2]));
            if (m.is_err()) {
                report(m, 0);
                continue;
            }
            // Through the stat family there is no birth time to ask for.
            auto created = m.value().created();
            zelk::std::println<"ok {} {}">(
                m.value().len(), created.is_ok() ? zelk::Str("created") : zelk::Str("no created"));
        }
        return 0;
    }
    if (strcmp(argv[1], "copy") == 0) {
        int times = argc > 4 ? atoi(argv[4]) : 1;
        for (int i = 0; i < times; ++i) {
            auto r = zfs::copy(zelk::Str::from_cstr(argv[2]), zelk::Str::from_cstr(argv[3]));
            report(r, r.is_ok() ? r.value() : 0);
        }
        return 0;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    return zelk::std::rt::run(argc, argv, [&] { return program(argc, argv); });
}
