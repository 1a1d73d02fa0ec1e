// Paths over 100k real-looking paths drawn at random: system library and
// header paths, home-directory project files, relative source and build paths
// with "./" and "../", dotfiles, and a few doubled or trailing separators;
// 1 to 12 components of 1 to 24 bytes. Each pair runs the same operation on
// the same paths: component iteration (forward), parent plus file name, and
// joining a relative path onto a directory, against std::filesystem::path
// (whose iteration, parent_path and operator/ build new path objects). Its
// paths are made before timing, except in the "from_text" pair: it splits a
// path when the path is made, which there is timed with the iteration.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "std/src/path.hpp"
#include "support/ratio.hpp"

namespace {

namespace fs = std::filesystem;
namespace zp = zelk::std::path;

constexpr size_t COUNT = 100000;

std::string word(std::mt19937& rng) {
    static const char* const WORDS[] = {
        "usr",        "lib",           "include",      "share",
        "local",      "bin",           "src",          "home",
        "alice",      "bob",           "projects",     "zelk",
        "build",      "target",        "debug",        "release",
        "core",       "alloc",         "std",          "x86_64-linux-gnu",
        "python3.11", "site-packages", "node_modules", "vendor",
        "tests",      "fixtures",      "docs",         "a",
        "io",         "fmt",           "net",          "2024-03-18",
        "v1.2.3",     "config",        "cache",        "tmp",
        "var",        "log",           "etc"};
    return WORDS[rng() % (sizeof WORDS / sizeof *WORDS)];
}

std::string file(std::mt19937& rng) {
    static const char* const EXTS[] = {".cpp", ".hpp",  ".rs", ".so.6", ".o",  ".tar.gz",
                                       ".txt", ".json", "",    ".d",    ".py", ".md"};
    std::string name = word(rng);
    std::string out = rng() % 10 == 0 ? "." : "";  // dotfiles
    out += name;
    out += EXTS[rng() % (sizeof EXTS / sizeof *EXTS)];
    return out;
}

std::string make_path(std::mt19937& rng) {
    // Where paths start: system, home, relative with "./" or "../", bare
    // relative, root.
    static const char* const STARTS[] = {"/usr", "/home/", "./", "../", "", "/"};
    unsigned start = rng() % 6;
    std::string p;
    p.append(STARTS[start]);
    if (start == 1) p.append(word(rng));
    size_t depth = rng() % 10;
    for (size_t i = 0; i < depth; ++i) {
        if (!p.empty() && p.back() != '/') p += (rng() % 40 == 0) ? "//" : "/";
        p += word(rng);
    }
    if (!p.empty() && p.back() != '/') p += "/";
    p += file(rng);
    if (rng() % 25 == 0) p += "/";
    return p;
}

const std::vector<std::string>& paths() {
    static const std::vector<std::string> v = [] {
        std::mt19937 rng(42);
        std::vector<std::string> out;
        out.reserve(COUNT);
        for (size_t i = 0; i < COUNT; ++i) out.push_back(make_path(rng));
        return out;
    }();
    return v;
}
// Relative paths to join onto directories.
const std::vector<std::string>& tails() {
    static const std::vector<std::string> v = [] {
        std::mt19937 rng(7);
        std::vector<std::string> out;
        out.reserve(COUNT);
        for (size_t i = 0; i < COUNT; ++i) {
            std::string t = word(rng);
            for (size_t d = rng() % 3; d > 0; --d) {
                t += '/';
                t += word(rng);
            }
            t += '/';
            t += file(rng);
            out.push_back(t);
        }
        return out;
    }();
    return v;
}

zp::Path view(const std::string& s) {
    return zp::Path(zelk::std::ffi::os_str::OsStr(
        zelk::Slice<const zelk::u8>{reinterpret_cast<const zelk::u8*>(s.data()), s.size()}));
}
const std::vector<fs::path>& fs_paths() {
    static const std::vector<fs::path> v(paths().begin(), paths().end());
    return v;
}

void BM_components_ours(benchmark::State& state) {
    const auto& in = paths();
    for (auto _ : state) {
        size_t n = 0;
        for (const std::string& s : in)
            for (zp::Component c : view(s).components()) n += c.as_os_str().len();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
void BM_components_fs(benchmark::State& state) {
    const auto& in = fs_paths();
    for (auto _ : state) {
        size_t n = 0;
        for (const fs::path& p : in)
            for (const fs::path& c : p) n += c.native().size();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}

// std::filesystem::path splits a path into its components when it is made,
// so from the same text its iteration includes making it.
void BM_components_from_text_fs(benchmark::State& state) {
    const auto& in = paths();
    for (auto _ : state) {
        size_t n = 0;
        for (const std::string& s : in) {
            fs::path p(s);
            for (const fs::path& c : p) n += c.native().size();
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}

void BM_parent_name_ours(benchmark::State& state) {
    const auto& in = paths();
    for (auto _ : state) {
        size_t n = 0;
        for (const std::string& s : in) {
            zp::Path p = view(s);
            if (auto parent = p.parent()) n += parent->len();
            if (auto name = p.file_name()) n += name->len();
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
void BM_parent_name_fs(benchmark::State& state) {
    const auto& in = fs_paths();
    for (auto _ : state) {
        size_t n = 0;
        for (const fs::path& p : in) {
            n += p.parent_path().native().size();
            n += p.filename().native().size();
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}

void BM_join_ours(benchmark::State& state) {
    const auto& base = paths();
    const auto& tail = tails();
    for (auto _ : state) {
        size_t n = 0;
        for (size_t i = 0; i < COUNT; ++i) n += view(base[i]).join(view(tail[i])).len();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
void BM_join_fs(benchmark::State& state) {
    const auto& base = fs_paths();
    static const std::vector<fs::path> tail(tails().begin(), tails().end());
    for (auto _ : state) {
        size_t n = 0;
        for (size_t i = 0; i < COUNT; ++i) n += (base[i] / tail[i]).native().size();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}

BENCHMARK(BM_components_ours);
BENCHMARK(BM_components_fs);
BENCHMARK(BM_components_from_text_fs);
BENCHMARK(BM_parent_name_ours);
BENCHMARK(BM_parent_name_fs);
BENCHMARK(BM_join_ours);
BENCHMARK(BM_join_fs);

}  // namespace

int main(int argc, char** argv) {
    return zelk_bench::run_and_print_ratios(
        argc, argv,
        {{"path_components_vs_std_filesystem_from_text", "BM_components_ours",
          "BM_components_from_text_fs"},
         {"path_components_vs_std_filesystem_presplit", "BM_components_ours", "BM_components_fs"},
         {"path_parent_file_name_vs_std_filesystem", "BM_parent_name_ours", "BM_parent_name_fs"},
         {"path_join_vs_std_filesystem", "BM_join_ours", "BM_join_fs"}});
}
