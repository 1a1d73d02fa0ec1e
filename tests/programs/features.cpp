// Asks for one processor feature, then prints the three cache words and the
// capability words that getauxval gives this program, in hexadecimal.
#include <stdio.h>
#include <sys/auxv.h>

#include "entry.hpp"
#include "std_detect/src/detect/cache.hpp"

int main(int argc, char** argv) {
    auto body = []() -> int {
        namespace cache = zelk::std_detect::detect::cache;
        (void)cache::is_aarch64_feature_detected(
            zelk::std_detect::detect::arch::aarch64::Feature::neon);
        char line[128];
        snprintf(line, sizeof line, "%016llx %016llx %016llx\n%lx %lx\n",
                 static_cast<unsigned long long>(cache::CACHE[0].load()),
                 static_cast<unsigned long long>(cache::CACHE[1].load()),
                 static_cast<unsigned long long>(cache::CACHE[2].load()), getauxval(AT_HWCAP),
                 getauxval(AT_HWCAP2));
        fixture::write_str(1, line);
        return 0;
    };
    return fixture::start(body, argc, argv);
}
