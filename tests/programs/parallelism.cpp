// Prints what `available_parallelism` answers, or its error.
#include <string>

#include "entry.hpp"
#include "std/src/thread/functions.hpp"

int main(int argc, char** argv) {
    auto body = []() -> int {
        auto r = zelk::std::thread::available_parallelism();
        // Only the fixed word is printed, not the error's details; exit code 1 marks the failure
        // as well.
        if (r.is_err()) {
            fixture::write_str(1, "error\n");
            return 1;
        }
        // get() yields the plain number, so 8 prints as "8".
        fixture::write_str(1, (std::to_string(r.value().get()) + "\n").c_str());
        return 0;
    };
    return fixture::start(body, argc, argv);
}
