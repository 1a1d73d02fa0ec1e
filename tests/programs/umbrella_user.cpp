// A user's file that brings the whole library in with `using namespace zelk;`
// beside the C++ standard library: both must stay usable, the C++ one spelled
// `::std::` and the library's own `zelk::std::`, as a bare `std::` names both.
// Building it is most of the test; it prints what it computed.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "zelk/zelk.hpp"

using namespace zelk;

namespace {

struct Moved {
    ::std::string text;
};

int body() {
    ::std::vector<int> cxx{3, 1, 2};
    ::std::sort(cxx.begin(), cxx.end());
    auto moved = ::std::move(cxx);
    int a = 1, b = 2;
    ::std::swap(a, b);
    using ::std::swap;
    swap(a, b);  // found by the using-declaration, not made ambiguous by zelk's names
    Moved m{::std::string("text")};
    Moved n = ::std::move(m);
    auto smaller = ::std::min(moved[0], moved[2]);
    ::std::pair<int, Str> pair{smaller, "pair"};

    Vec<int> ours{7, 8};
    Option<int> some(5);
    String joined = zelk::std::format<"{} {:?} {:?} {}">(n.text.size(), ours, pair, *some);
    zelk::std::println<"{} {} {}">(joined, a, b);
    return 0;
}

}  // namespace

ZELK_MAIN(body)
