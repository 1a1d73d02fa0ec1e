// The path component parser on arbitrary bytes: forward, backward and mixed
// iteration give the same components; each query agrees with them; the
// normalised path has no "." or ".." beyond a leading one; comparison agrees
// with comparing the component lists. Any difference aborts.
//
// The std layer's headers need conditionally trivial destructors, which
// clang 14 lacks, so fuzz/build.sh cannot build this target with libFuzzer;
// the GCC build replays its corpus.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "std/src/path.hpp"

namespace {

namespace zp = zelk::std::path;
using zp::Component;

void check(bool ok) {
    if (!ok) std::abort();
}

std::vector<Component> forward(zp::Components c) {
    std::vector<Component> v;
    for (auto x = c.next(); x.is_some(); x = c.next()) v.push_back(*x);
    return v;
}

zp::Path view(const uint8_t* p, size_t n) {
    return zp::Path(zelk::std::ffi::os_str::OsStr(zelk::Slice<const zelk::u8>{p, n}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte splits the input into two paths.
    size_t cut = size == 0 ? 0 : data[0] % size;
    zp::Path a = view(data + (size != 0), cut == 0 ? 0 : cut - (size != 0));
    zp::Path b = view(data + cut, size - cut);
    for (zp::Path p : {a, b}) {
        std::vector<Component> all = forward(p.components());
        std::vector<Component> back;
        auto it = p.components();
        for (auto x = it.next_back(); x.is_some(); x = it.next_back()) back.push_back(*x);
        check(std::vector<Component>(back.rbegin(), back.rend()) == all);
        for (size_t k = 0; k <= all.size(); ++k) {
            auto m = p.components();
            std::vector<Component> got;
            for (size_t i = 0; i < k; ++i) got.push_back(*m.next());
            std::vector<Component> tail;
            for (auto x = m.next_back(); x.is_some(); x = m.next_back()) tail.push_back(*x);
            got.insert(got.end(), tail.rbegin(), tail.rend());
            check(got == all);
        }
        // The parent has every component but the last; the name is the last.
        auto parent = p.parent();
        bool has_parent = !all.empty() && all.back().kind() != Component::Kind::RootDir;
        check(parent.is_some() == has_parent);
        if (parent.is_some()) {
            auto pc = forward(parent->components());
            check(pc == std::vector<Component>(all.begin(), all.end() - 1));
        }
        auto name = p.file_name();
        check(name.is_some() == (!all.empty() && all.back().kind() == Component::Kind::Normal));
        auto norm = p.normalize_lexically();
        if (norm.is_ok()) {
            auto nc = forward(norm.value().as_path().components());
            for (size_t i = 0; i < nc.size(); ++i)
                check(nc[i].kind() == Component::Kind::Normal || i == 0);
        }
        zp::PathBuf joined = a.join(p);
        // A leading "." of `p` is an interior one after the join, and vanishes.
        bool leading_dot = !all.empty() && all[0].kind() == Component::Kind::CurDir;
        check(joined.as_path().ends_with(p) || p.is_empty() || leading_dot);
    }
    auto c = zp::compare_components(a.components(), b.components());
    auto x = forward(a.components()), y = forward(b.components());
    bool less = std::lexicographical_compare(
        x.begin(), x.end(), y.begin(), y.end(),
        [](const Component& l, const Component& r) { return (l <=> r) < 0; });
    check((c < 0) == less && (c == 0) == (x == y));
    return 0;
}
