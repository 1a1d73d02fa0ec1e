// Allocates inside the library while a replacement allocator, loaded with
// LD_PRELOAD, logs what reaches the entry points.
#include <dlfcn.h>

#include "alloc/src/fmt.hpp"
#include "entry.hpp"

int main(int argc, char** argv) {
    auto body = []() -> int {
        auto logging = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "zelk_preload_logging"));
        if (logging == nullptr) {
            fixture::write_str(2, "no replacement allocator loaded\n");
            return 1;
        }
        static const char text[] =
            "0123456789012345678901234567890123456789012345678901234567890123456789"
            "012345678901234567890123456789";
        zelk::Str hundred(text, 100);
        logging(1);
        {
            // The string is allocated inside the library.
            zelk::String s = zelk::alloc::fmt::format<"{}{}">(hundred, hundred);
            fixture::write_str(2, s.len() == 200 ? "formatted\n" : "wrong length\n");
        }
        logging(0);
        return 0;
    };
    return fixture::start(body, argc, argv);
}
