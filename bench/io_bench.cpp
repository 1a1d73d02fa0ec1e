// Standard output, the buffered writer and read-to-end against C stdio and a
// plain read loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "std/src/io/buffered/bufreader.hpp"
#include "std/src/io/buffered/bufwriter.hpp"
#include "std/src/io/stdio.hpp"
#include "std/src/sys/fd/unix.hpp"
#include "support/ratio.hpp"

namespace {

namespace zio = zelk::std::io;
using zelk::core::fmt::format_args;
using zelk::std::sys::fd::unix::FileDesc;

// The count is also written out in main, because Iterations() adds "/iterations:1000000" to the
// benchmark's name. Change both together or the rows no longer match.
constexpr int LINES = 1000000;

// Points descriptor 1 somewhere else for the duration of one benchmark, so
// that the reporter's own output still reaches the terminal.
class Redirect {
public:
    // Text already buffered is flushed first, so that it reaches the old target and not fd. The
    // dup keeps that target open while descriptor 1 points elsewhere.
    explicit Redirect(int fd) {
        std::cout.flush();
        fflush(stdout);
        saved_ = dup(1);
        dup2(fd, 1);
    }
    ~Redirect() {
        // Lines still in the stdio buffer belong to the benchmark, so they have to leave before
        // descriptor 1 is switched back; otherwise they would appear in the terminal.
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

// A pipe whose far end is drained by a thread.
class DrainedPipe {
public:
    DrainedPipe() {
        if (pipe(fds_) != 0) abort();
        // The descriptor is captured by value, so the thread does not touch the object's members.
        // It starts only after pipe() has filled fds_.
        drainer_ = std::thread([fd = fds_[0]] {
            char buf[65536];
            while (read(fd, buf, sizeof buf) > 0) {
            }
        });
    }
    ~DrainedPipe() {
        // Closing the write end lets the drainer's read return 0, which ends the thread. This
        // needs the Redirect to be gone already, because descriptor 1 is then another copy of the
        // same write end and would keep the pipe open. The read end is closed after the join,
        // since the thread uses it until then.
        close(fds_[1]);
        drainer_.join();
        close(fds_[0]);
    }
    int write_end() const { return fds_[1]; }

private:
    int fds_[2];
    std::thread drainer_;
};

const char WORD[] = "abcdef";

// The Redirect lives inside this function, so descriptor 1 is restored before the caller closes fd
// or destroys its pipe.
void print_lines_ours(benchmark::State& st, int fd) {
    Redirect r(fd);
    int i = 0;
    for (auto _ : st) {
        zio::_print(format_args<"line {} {}\n">(i, zelk::Str(WORD)));
        ++i;
    }
}
void print_lines_printf(benchmark::State& st, int fd) {
    Redirect r(fd);
    static char buf[BUFSIZ];
    // With line buffering each newline pushes the line out, where stdio would otherwise buffer
    // fully for a pipe. The buffer is static because stdout goes on using it after this function
    // returns.
    setvbuf(stdout, buf, _IOLBF, sizeof buf);
    int i = 0;
    for (auto _ : st) {
        printf("line %d %s\n", i, WORD);
        ++i;
    }
}

void BM_print_devnull_ours(benchmark::State& st) {
    int fd = open("/dev/null", O_WRONLY);
    print_lines_ours(st, fd);
    close(fd);
}
void BM_print_devnull_printf(benchmark::State& st) {
    int fd = open("/dev/null", O_WRONLY);
    print_lines_printf(st, fd);
    close(fd);
}
void BM_print_pipe_ours(benchmark::State& st) {
    DrainedPipe p;
    print_lines_ours(st, p.write_end());
}
void BM_print_pipe_printf(benchmark::State& st) {
    DrainedPipe p;
    print_lines_printf(st, p.write_end());
}

constexpr size_t CHUNK = 64;
// Both writers get a buffer of this size, so 8192 / 64 = 128 chunks fill it once and most calls
// only copy memory.
constexpr size_t BUF = 8192;

void BM_bufwriter_64_ours(benchmark::State& st) {
    char data[CHUNK];
    memset(data, 'x', sizeof data);
    zio::BufWriter<FileDesc> w(BUF, FileDesc::from_raw_fd(open("/dev/null", O_WRONLY)));
    zelk::Slice<const zelk::u8> s{reinterpret_cast<const zelk::u8*>(data), CHUNK};
    for (auto _ : st) {
        auto r = w.write_all(s);
        benchmark::DoNotOptimize(r);
    }
    (void)w.flush();
}
void BM_bufwriter_64_fwrite(benchmark::State& st) {
    char data[CHUNK];
    memset(data, 'x', sizeof data);
    FILE* f = fopen("/dev/null", "w");
    static char buf[BUF];
    setvbuf(f, buf, _IOFBF, sizeof buf);
    for (auto _ : st) {
        size_t n = fwrite(data, 1, CHUNK, f);
        benchmark::DoNotOptimize(n);
    }
    // fclose writes out what is left in buf, so the buffer has to live at least until here.
    fclose(f);
}

// A 64 MiB file in the page cache.
const std::string& big_file() {
    // The lambda runs on the first call only, and the callers make that call before their timed
    // loop. mkstemp puts the real name into p in place, and 64 writes of 1 MiB give the size that
    // the readers check.
    static std::string path = [] {
        std::string p = (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
        p += "/zelk-io-bench-XXXXXX";
        int fd = mkstemp(p.data());
        std::string chunk(1 << 20, 'r');
        for (int i = 0; i < 64; ++i)
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                abort();
        close(fd);
        return p;
    }();
    return path;
}

void BM_read_to_end_64mib_ours(benchmark::State& st) {
    const std::string& path = big_file();
    for (auto _ : st) {
        FileDesc f = FileDesc::from_raw_fd(open(path.c_str(), O_RDONLY));
        // A fresh vector per iteration, so the cost of growing it is part of what is measured, as
        // the malloc and realloc calls are in the peer.
        zelk::Vec<zelk::u8> v;
        auto r = f.read_to_end(v);
        if (r.is_err() || v.len() != (64u << 20)) abort();
        benchmark::DoNotOptimize(v.as_ptr());
    }
}
void BM_read_to_end_64mib_read_loop(benchmark::State& st) {
    const std::string& path = big_file();
    for (auto _ : st) {
        int fd = open(path.c_str(), O_RDONLY);
        size_t cap = 8192, len = 0;
        char* buf = static_cast<char*>(malloc(cap));
        for (;;) {
            // Doubling from 8 KiB reaches 64 MiB after 13 steps. The buffer is then exactly full,
            // so it doubles once more to 128 MiB before the read that returns 0 and ends the loop.
            if (len == cap) {
                cap *= 2;
                buf = static_cast<char*>(realloc(buf, cap));
            }
            ssize_t n = read(fd, buf + len, cap - len);
            if (n <= 0) break;
            len += static_cast<size_t>(n);
        }
        close(fd);
        if (len != (64u << 20)) abort();
        benchmark::DoNotOptimize(buf);
        free(buf);
    }
}

// Set once lines_file() has written its file, so that main can tell whether there is one to
// remove.
bool lines_made = false;

// A 64 MiB file of short lines (1 to 80 bytes, 40 on average, like a log or
// a CSV file) in the page cache.
const std::string& lines_file() {
    static std::string path = [] {
        std::string p = (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
        p += "/zelk-io-bench-lines-XXXXXX";
        int fd = mkstemp(p.data());
        std::string text;
        unsigned x = 1;
        while (text.size() < (64u << 20)) {
            // A fixed seed and wrapping unsigned arithmetic give the same text in each run. The
            // first step makes x 1103527590; x >> 16 is 16838, and % 80 leaves 38, so the first
            // line is 38 times 'm' (38 % 26 = 12) and a newline.
            x = x * 1103515245u + 12345u;
            const size_t len = (x >> 16) % 80;
            text.append(len, static_cast<char>('a' + len % 26));
            text += '\n';
        }
        // The last line may overshoot by up to 79 bytes. Cutting to the exact size can split it,
        // so the final byte is made a newline again and the file still ends with a complete line.
        text.resize(64u << 20);
        text.back() = '\n';
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) abort();
        close(fd);
        lines_made = true;
        return p;
    }();
    return path;
}

// read_line into one reused string against getline into one reused buffer,
// both over an 8 KiB buffer (glibc's default for a file is its block size).
void BM_read_line_64mib_vs_getline(benchmark::State& st) {
    const std::string& path = lines_file();
    zelk_bench::alternate(
        st,
        [&] {
            zio::BufReader<FileDesc> r(FileDesc::from_raw_fd(open(path.c_str(), O_RDONLY)));
            zelk::String line;
            size_t total = 0;
            for (;;) {
                line.clear();
                auto n = zio::read_line(r, line);
                if (n.is_err()) abort();
                // A count of 0 means the end of the input. An empty line still counts 1 for its
                // newline, which is why the sum has to come to the full file size.
                if (n.value() == 0) break;
                total += n.value();
            }
            if (total != (64u << 20)) abort();
        },
        [&] {
            FILE* f = fopen(path.c_str(), "r");
            char* line = nullptr;
            size_t cap = 0, total = 0;
            ssize_t n;
            while ((n = getline(&line, &cap, f)) > 0) total += static_cast<size_t>(n);
            // getline allocates and grows this buffer through line and cap and reuses it from call
            // to call, so one free after the loop is enough.
            free(line);
            fclose(f);
            if (total != (64u << 20)) abort();
        },
        1, "getline_ns");
}
// UseRealTime adds "/real_time" to the name, and the row in main has to carry it.
BENCHMARK(BM_read_line_64mib_vs_getline)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_print_devnull_ours)->Iterations(LINES);
BENCHMARK(BM_print_devnull_printf)->Iterations(LINES);
BENCHMARK(BM_print_pipe_ours)->Iterations(LINES);
BENCHMARK(BM_print_pipe_printf)->Iterations(LINES);
BENCHMARK(BM_bufwriter_64_ours);
BENCHMARK(BM_bufwriter_64_fwrite);
BENCHMARK(BM_read_to_end_64mib_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_to_end_64mib_read_loop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    int rc = zelk_bench::run_and_print_ratios(
        argc, argv,
        {{"print_line_devnull_vs_printf_lbf", "BM_print_devnull_ours/iterations:1000000",
          "BM_print_devnull_printf/iterations:1000000"},
         {"print_line_pipe_vs_printf_lbf", "BM_print_pipe_ours/iterations:1000000",
          "BM_print_pipe_printf/iterations:1000000"},
         {"bufwriter_64b_vs_fwrite", "BM_bufwriter_64_ours", "BM_bufwriter_64_fwrite"},
         {"read_to_end_64mib_vs_read_loop", "BM_read_to_end_64mib_ours",
          "BM_read_to_end_64mib_read_loop"},
         {"read_line_64mib_vs_getline", "BM_read_line_64mib_vs_getline/real_time", "", "ratio"}});
    unlink(big_file().c_str());
    // Calling lines_file() would generate the file if no benchmark had done so, for instance under
    // a filter; the flag prevents that.
    if (lines_made) unlink(lines_file().c_str());
    return rc;
}
