// main returns argv[1]; the C main prints what the runtime entry returned.
#include <stdlib.h>

#include <string>

#include "entry.hpp"

int main(int argc, char** argv) {
    int want = argc > 1 ? atoi(argv[1]) : 0;
    auto body = [want]() -> int { return want; };
    long got = fixture::start(body, argc, argv);
    fixture::write_str(1, ("returned " + std::to_string(got) + "\n").c_str());
    return static_cast<int>(got);
}
