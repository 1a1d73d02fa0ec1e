// Reading one environment variable in an environment of 40 entries like a
// login shell's: a present variable with a short value (mid-table), a present
// PATH-like value of 200 bytes (last), and an absent name. Ours takes the
// environment lock and copies the value into an owned OS string; the peer is
// getenv(3), which hands back a pointer into the environment, and getenv
// followed by strdup and free, which does the same work as ours without the
// lock.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "std/src/env.hpp"
#include "support/ratio.hpp"

namespace {

const char* const NAMES[] = {"LANGUAGE", "PATH", "ZELK_ABSENT"};

// Exactly 40 entries: 19 like a login shell's, the short value, 19 more,
// then the PATH-like one, so that getenv walks a realistic distance.
void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    clearenv();
    const char* typical[] = {"SHELL",           "PWD",        "LOGNAME",      "XDG_SESSION_TYPE",
                             "MOTD_SHOWN",      "HOME",       "LANG",         "LS_COLORS",
                             "SSH_CONNECTION",  "LESSCLOSE",  "TERM",         "XDG_SESSION_CLASS",
                             "LESSOPEN",        "USER",       "SHLVL",        "XDG_SESSION_ID",
                             "XDG_RUNTIME_DIR", "SSH_CLIENT", "XDG_DATA_DIRS"};
    for (const char* n : typical) setenv(n, "/some/typical/value/of/moderate/length", 1);
    setenv(NAMES[0], "en_US:en", 1);
    const char* more[] = {"DBUS_SESSION_BUS_ADDRESS",
                          "DISPLAY",
                          "EDITOR",
                          "PAGER",
                          "GOPATH",
                          "CARGO_HOME",
                          "JAVA_HOME",
                          "MAIL",
                          "OLDPWD",
                          "COLORTERM",
                          "TERM_PROGRAM",
                          "LC_ALL",
                          "LC_CTYPE",
                          "HISTSIZE",
                          "HISTFILESIZE",
                          "VISUAL",
                          "BROWSER",
                          "WAYLAND_DISPLAY",
                          "GPG_TTY"};
    for (const char* n : more) setenv(n, "value", 1);
    std::string path;
    while (path.size() < 200) path += "/usr/local/sbin:/usr/local/bin:";
    path.resize(200);
    setenv(NAMES[1], path.c_str(), 1);
}

void BM_var_os(benchmark::State& state) {
    setup();
    const char* name = NAMES[state.range(0)];
    zelk::std::ffi::os_str::OsStr key(zelk::Str::from_cstr(name));
    for (auto _ : state) {
        auto v = zelk::std::env::var_os(key);
        benchmark::DoNotOptimize(v);
    }
}
void BM_getenv(benchmark::State& state) {
    setup();
    const char* name = NAMES[state.range(0)];
    for (auto _ : state) {
        const char* v = getenv(name);
        benchmark::DoNotOptimize(v);
    }
}

// The same work by hand: getenv, then a heap copy of the value, freed.
void BM_getenv_copy(benchmark::State& state) {
    setup();
    const char* name = NAMES[state.range(0)];
    for (auto _ : state) {
        const char* v = getenv(name);
        char* copy = v != nullptr ? strdup(v) : nullptr;
        benchmark::DoNotOptimize(copy);
        free(copy);
    }
}

BENCHMARK(BM_var_os)->DenseRange(0, 2);
BENCHMARK(BM_getenv)->DenseRange(0, 2);
BENCHMARK(BM_getenv_copy)->DenseRange(0, 2);

}  // namespace

int main(int argc, char** argv) {
    const char* what[] = {"present_short", "present_path", "absent"};
    std::vector<zelk_bench::Pair> pairs;
    for (int i = 0; i < 3; ++i) {
        std::string n = std::to_string(i);
        pairs.push_back(
            {std::string("var_os_") + what[i] + "_vs_getenv", "BM_var_os/" + n, "BM_getenv/" + n});
        pairs.push_back({std::string("var_os_") + what[i] + "_vs_getenv_strdup", "BM_var_os/" + n,
                         "BM_getenv_copy/" + n});
    }
    return zelk_bench::run_and_print_ratios(argc, argv, pairs);
}
