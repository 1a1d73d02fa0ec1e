// Reports the process state that start-up prepared, into the file named by
// argv[1] (which is itself the first file the program opens). argv[2] is the
// SIGPIPE policy byte to start with.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "entry.hpp"
#include "std/src/sys/args/unix.hpp"
#include "std/src/sys/pal/unix/mod.hpp"
#include "std/src/thread/id.hpp"

namespace {

std::string describe_fd(int fd) {
    struct stat st, null_st;
    if (fstat(fd, &st) != 0) return "closed";
    std::string s =
        (stat("/dev/null", &null_st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null_st.st_rdev)
            ? "null"
            : "other";
    int flags = fcntl(fd, F_GETFD);
    s += (flags & FD_CLOEXEC) ? " cloexec" : " inherit";
    int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
    s += mode == O_RDWR ? " rdwr" : mode == O_RDONLY ? " rdonly" : " wronly";
    return s;
}

// File status flags live in the open file description, so a flag set through
// one descriptor shows through another exactly when they share it.
bool shared(int a, int b) {
    int fa = fcntl(a, F_GETFL);
    if (fa < 0 || fcntl(b, F_GETFL) < 0) return false;
    fcntl(a, F_SETFL, fa ^ O_NONBLOCK);
    bool same = ((fcntl(b, F_GETFL) ^ fa) & O_NONBLOCK) != 0;
    fcntl(a, F_SETFL, fa);
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 120;
    unsigned char policy = static_cast<unsigned char>(atoi(argv[2]));
    auto body = [argc, argv]() -> int {
        std::string r;
        for (int fd = 0; fd < 3; ++fd)
            r += "fd" + std::to_string(fd) + " " + describe_fd(fd) + "\n";
        r += std::string("shared01 ") + (shared(0, 1) ? "yes" : "no") + "\n";
        r += std::string("shared02 ") + (shared(0, 2) ? "yes" : "no") + "\n";
        struct sigaction sa;
        sigaction(SIGPIPE, nullptr, &sa);
        r += std::string("sigpipe ") +
             (sa.sa_handler == SIG_IGN   ? "ign"
              : sa.sa_handler == SIG_DFL ? "dfl"
                                         : "other") +
             "\n";
        r += std::string("explicit ") +
             (zelk::std::sys::pal::unix::SIGPIPE_POLICY_EXPLICIT.load() ? "1" : "0") + "\n";
        auto main_id = zelk::std::thread::MAIN_THREAD_ID.load();
        r += std::string("main_thread ") +
             (main_id != 0 && main_id == zelk::std::thread::current::id::get_or_init().as_u64()
                  ? "current"
                  : "wrong") +
             "\n";
        namespace args = zelk::std::sys::args::unix::imp;
        r += std::string("args ") +
             (args::ARG_COUNT.load() == argc && args::ARG_VECTOR.load() == argv ? "stored"
                                                                                : "wrong") +
             "\n";
        int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0) return 121;
        r += "opened " + std::to_string(out) + "\n";
        fixture::write_str(out, r.c_str());
        close(out);
        return 0;
    };
    return fixture::start(body, argc, argv, policy);
}
