// Benchmark texts drawn at random from a pool of words or characters.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace zelk_bench {

// About `size` bytes of pieces from `pool`, cut back to whole UTF-8
// characters; the same for the same seed.
inline std::string text_from_pool(const std::vector<std::string>& pool, unsigned seed,
                                  size_t size) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) s += pool[rng() % pool.size()];
    while (s.size() > size) s.pop_back();
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
    return s;
}

}  // namespace zelk_bench
