// The file system against the system calls and tools a C program would use:
// copying a 128 MiB file (fs::copy against a bare copy_file_range loop and
// against cp), io::copy of a 64 MiB file into a drained pipe (against a
// read/write loop), listing a directory of 10,000 entries (read_dir against
// readdir) and metadata of one file (against stat).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "std/src/fs.hpp"
#include "std/src/io/pipe.hpp"
#include "support/ratio.hpp"

namespace {

namespace zfs = zelk::std::fs;
namespace zio = zelk::std::io;

// A work directory with the inputs, made once and removed at exit.
struct Work {
    std::string dir;
    std::string big, mid, dst, listing, one;
    // Runs in the first call of work(), which the benchmarks make before their timed loop, so
    // building the inputs is not measured. A failed mkdtemp or a short write in fill ends the
    // process, since the results mean nothing without the inputs.
    Work() {
        const char* tmp = getenv("TMPDIR");
        std::string base = (tmp && *tmp) ? tmp : "/tmp";
        // mkdtemp rewrites the XXXXXX in place, so the template needs a writable array. A base
        // path too long for 512 bytes is cut short, loses that ending and makes mkdtemp fail.
        char tmpl[512];
        snprintf(tmpl, sizeof tmpl, "%s/zelk-fs-bench-XXXXXX", base.c_str());
        if (mkdtemp(tmpl) == nullptr) abort();
        dir = tmpl;
        big = dir + "/big";
        mid = dir + "/mid";
        dst = dir + "/dst";
        listing = dir + "/listing";
        one = dir + "/one";
        fill(big, 128 << 20);
        fill(mid, 64 << 20);
        fill(one, 100);
        mkdir(listing.c_str(), 0700);
        for (int i = 0; i < 10000; ++i) {
            std::string name = listing + "/entry-" + std::to_string(i);
            close(open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        }
    }
    // Runs when the static object in work() is destroyed after main returns; a process ended by
    // abort() keeps its directory.
    ~Work() { (void)!system(("rm -rf '" + dir + "'").c_str()); }
    // Writes whole 1 MiB chunks until size is reached, so the length is size rounded up to a full
    // chunk: 128 << 20 takes 128 writes, while 100 takes one write and gives a 1 MiB file. A short
    // write counts as a failure and is not resumed.
    static void fill(const std::string& path, size_t size) {
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
        std::string chunk(1 << 20, 0);
        // 131 is odd, so 256 neighbouring bytes hold each byte value once: the chunk starts 0,
        // 131, 6 (262 - 256), 137.
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131);
        for (size_t done = 0; done < size; done += chunk.size())
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                abort();
        close(fd);
    }
};

// The benchmark library may call one function several times to settle its iteration count; the
// local static lets those calls share one set of files.
Work& work() {
    static Work w;
    return w;
}

// Takes the length from the string and not from a terminator. The callers pass members of the
// static Work, which stay alive for the whole run.
zelk::std::path::Path path(const std::string& s) { return zelk::Str(s.data(), s.size()); }

void BM_copy_128mib_ours(benchmark::State& st) {
    Work& w = work();
    for (auto _ : st) {
        auto r = zfs::copy(path(w.big), path(w.dst));
        if (r.is_err()) st.SkipWithError("copy failed");
        benchmark::DoNotOptimize(r);
    }
}

void BM_copy_128mib_copy_file_range(benchmark::State& st) {
    Work& w = work();
    for (auto _ : st) {
        int in = open(w.big.c_str(), O_RDONLY | O_CLOEXEC);
        int out = open(w.dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ssize_t n;
        // Null offsets make the call use and advance the descriptors' own positions, so the next
        // call carries on where the last one stopped. A call may copy less than the 1 GiB asked
        // for; 0 marks the end of the input and a negative value an error.
        while ((n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0)) > 0) {
        }
        if (n < 0) st.SkipWithError("copy_file_range failed");
        close(in);
        close(out);
    }
}

void BM_copy_128mib_cp(benchmark::State& st) {
    Work& w = work();
    std::string cmd = "cp '" + w.big + "' '" + w.dst + "'";
    for (auto _ : st)
        if (system(cmd.c_str()) != 0) st.SkipWithError("cp failed");
}

// A pipe whose reading end a thread drains.
struct Drained {
    zio::PipeWriter writer;
    std::thread drainer;
    static Drained make() {
        auto p = zio::pipe().unwrap();
        // The thread takes over this descriptor as a plain number and closes it itself once read
        // reports the end of the pipe.
        int rfd = std::move(p.reader).into_raw_fd();
        std::thread t([rfd] {
            static char buf[1 << 16];
            while (read(rfd, buf, sizeof buf) > 0) {
            }
            close(rfd);
        });
        return Drained{std::move(p.writer), std::move(t)};
    }
};

void BM_io_copy_64mib_to_pipe_ours(benchmark::State& st) {
    Work& w = work();
    Drained d = Drained::make();
    for (auto _ : st) {
        auto f = zfs::File::open(path(w.mid)).unwrap();
        auto r = zio::copy(f, d.writer);
        if (r.is_err()) st.SkipWithError("copy failed");
    }
    { zio::PipeWriter closing = std::move(d.writer); }
    // The writer must be closed before this join: the drainer's read returns 0 only when no write
    // end is left open, so joining first would wait forever.
    d.drainer.join();
}

void BM_io_copy_64mib_to_pipe_read_write(benchmark::State& st) {
    Work& w = work();
    Drained d = Drained::make();
    static char buf[1 << 16];
    for (auto _ : st) {
        int in = open(w.mid.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n;
        while ((n = read(in, buf, sizeof buf)) > 0)
            for (ssize_t off = 0; off < n;) {
                // A pipe may accept only part of the buffer, so off moves on by what was taken and
                // the rest is offered again.
                ssize_t m = write(d.writer.as_raw_fd(), buf + off, static_cast<size_t>(n - off));
                if (m <= 0) abort();
                off += m;
            }
        close(in);
    }
    { zio::PipeWriter closing = std::move(d.writer); }
    d.drainer.join();
}

void BM_read_dir_10k_ours(benchmark::State& st) {
    Work& w = work();
    for (auto _ : st) {
        auto rd = zfs::read_dir(path(w.listing)).unwrap();
        size_t n = 0;
        while (auto e = rd.next()) n += e->is_ok();
        // Only entries that are ok are counted, so a failed entry, or a returned "." or "..",
        // shows up here as a wrong count.
        if (n != 10000) st.SkipWithError("wrong count");
    }
}

void BM_read_dir_10k_readdir(benchmark::State& st) {
    Work& w = work();
    for (auto _ : st) {
        DIR* d = opendir(w.listing.c_str());
        size_t n = 0;
        while (struct dirent64* e = readdir64(d)) {
            const char* s = e->d_name;
            // readdir also returns "." and "..", which would make the count 10002. The third
            // character is tested so that a name such as "..a" is still counted.
            if (s[0] == '.' && (s[1] == 0 || (s[1] == '.' && s[2] == 0))) continue;
            // A listing entry owns its name, as ours does.
            std::string name(s);
            benchmark::DoNotOptimize(name);
            ++n;
        }
        closedir(d);
        if (n != 10000) st.SkipWithError("wrong count");
    }
}

void BM_metadata_ours(benchmark::State& st) {
    // Built once outside the loop, so that the timed part is the metadata call and not the making
    // of a path.
    zelk::std::path::Path p = path(work().one);
    for (auto _ : st) {
        auto m = zfs::metadata(p);
        benchmark::DoNotOptimize(m);
    }
}

void BM_metadata_stat(benchmark::State& st) {
    const char* p = work().one.c_str();
    for (auto _ : st) {
        struct stat s;
        benchmark::DoNotOptimize(stat(p, &s));
    }
}

BENCHMARK(BM_copy_128mib_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy_128mib_copy_file_range)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy_128mib_cp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_io_copy_64mib_to_pipe_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_io_copy_64mib_to_pipe_read_write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_dir_10k_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_read_dir_10k_readdir)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_metadata_ours);
BENCHMARK(BM_metadata_stat);

}  // namespace

int main(int argc, char** argv) {
    // Each row gives a label and the two benchmarks it relates. These strings have to match the
    // registered function names, so renaming a benchmark means changing its row too.
    return zelk_bench::run_and_print_ratios(
        argc, argv,
        {{"copy_128mib_vs_copy_file_range_loop", "BM_copy_128mib_ours",
          "BM_copy_128mib_copy_file_range"},
         {"copy_128mib_vs_cp", "BM_copy_128mib_ours", "BM_copy_128mib_cp"},
         {"io_copy_64mib_file_to_pipe_vs_read_write_loop", "BM_io_copy_64mib_to_pipe_ours",
          "BM_io_copy_64mib_to_pipe_read_write"},
         {"read_dir_10k_vs_readdir", "BM_read_dir_10k_ours", "BM_read_dir_10k_readdir"},
         {"metadata_vs_stat", "BM_metadata_ours", "BM_metadata_stat"}});
}
