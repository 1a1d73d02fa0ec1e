// Asks for random bytes, once per argument, and prints each answer in
// hexadecimal on its own line: "s<n>" n bytes from the default random
// source, "i<n>" n insecure bytes, "k" a pair of hash-map keys, "r" the keys
// of a new `RandomState`. Arms the random fault shim when it is loaded.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "entry.hpp"
#include "std/src/hash/random.hpp"
#include "std/src/random.hpp"
#include "std/src/sys/random/linux.hpp"

namespace {

std::string hex(const void* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<const unsigned char*>(p)[i];
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    auto body = [argc, argv]() -> int {
        if (auto arm = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "zelk_random_faults_arm")))
            arm();
        for (int i = 1; i < argc; ++i) {
            const char* a = argv[i];
            std::string line;
            if (a[0] == 's' || a[0] == 'i') {
                std::vector<unsigned char> buf(strtoul(a + 1, nullptr, 10), 0);
                zelk::Slice<zelk::u8> s{buf.data(), buf.size()};
                if (a[0] == 's')
                    zelk::std::random::DefaultRandomSource{}.fill_bytes(s);
                else
                    zelk::std::sys::random::linux::getrandom(s, true);
                line = hex(buf.data(), buf.size());
            } else if (a[0] == 'k') {
                auto k = zelk::std::sys::random::linux::hashmap_random_keys();
                line = hex(&k.k0, 8) + hex(&k.k1, 8);
            } else if (a[0] == 'r') {
                auto r = zelk::std::hash::RandomState::new_();
                zelk::u64 k0 = r.k0(), k1 = r.k1();
                line = hex(&k0, 8) + hex(&k1, 8);
            }
            fixture::write_str(1, (line + "\n").c_str());
        }
        return 0;
    };
    return fixture::start(body, argc, argv);
}
