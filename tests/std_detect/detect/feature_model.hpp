// The AArch64 feature table written out as the words' bits, independently
// of the library: feature text, then the bits that must all be set ("H<n>"
// of AT_HWCAP, "H2.<n>" of AT_HWCAP2, or a shared condition by name).
#pragma once

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace feature_model {

// One row of the table. The conditions in needs are separated by spaces and must all hold.
struct Rule {
    const char* text;
    const char* needs;  // null: never reported
};

// Rows follow the numbering of Feature, because the cache test uses the same index for a row and
// for a bit of the feature set. Reordering them would pair texts with the wrong bits.
inline const Rule RULES[] = {
    {"neon", "ASIMD"},
    {"pmull", "H4"},
    {"fp", "H0"},
    {"aes", "ASIMD H3"},
    {"bf16", "H2.14"},
    {"bti", "H2.17"},
    {"crc", "H7"},
    {"cssc", "H2.34"},
    {"dit", "H24"},
    {"dpb", "H16"},
    {"dpb2", "H2.0"},
    {"dotprod", "H20"},
    {"ecv", "H2.19"},
    {"f32mm", "SVE H2.10"},
    {"f64mm", "SVE H2.11"},
    {"faminmax", "H2.50"},
    {"fcma", "ASIMD H14"},
    {"fhm", "H9 H23"},
    {"flagm", "H27"},
    {"flagm2", "H2.7"},
    {"fp16", "H0 H9"},
    {"fp8", "FP8"},
    {"fp8dot2", "FP8 H2.52 H2.53 H2.54"},
    {"fp8dot4", "FP8 H2.52 H2.53"},
    {"fp8fma", "FP8 H2.52"},
    {"fpmr", "H2.48"},
    {"frintts", "H2.8"},
    {"hbc", "H2.44"},
    {"i8mm", "H2.13"},
    {"jsconv", "H0 H13"},
    {"lse", "H8"},
    {"lse128", "H8 H2.47"},
    {"lse2", "H25"},
    {"lut", "H2.49"},
    {"mops", "H2.43"},
    {"mte", "H2.18"},
    {"paca", "H30"},
    {"pacg", "H31"},
    {"pauth-lr", nullptr},
    {"rand", "H2.16"},
    {"rcpc", "H15"},
    {"rcpc2", "H15 H26"},
    {"rcpc3", "H15 H26 H2.46"},
    {"rdm", "H12"},
    {"sb", "H29"},
    {"sha2", "ASIMD H5 H6"},
    {"sha3", "SHA3"},
    {"sm4", "ASIMD H18 H19"},
    {"sme", "SME"},
    {"sme2", "SME2"},
    {"sme2p1", "SME2 H2.38"},
    {"sme-b16b16", "SME2 H2.41 H2.45"},
    {"sme-f16f16", "SME2 H2.42"},
    {"sme-f64f64", "SME H2.25"},
    {"sme-f8f16", "SME2 FP8 H2.58 H2.59"},
    {"sme-f8f32", "SME2 FP8 H2.59"},
    {"sme-fa64", "SVE2 SME H2.30"},
    {"sme-i16i64", "SME H2.24"},
    {"sme-lutv2", "H2.57"},
    {"ssbs", "H28"},
    {"ssve-fp8dot2", "SME2 FP8 H2.60 H2.61 H2.62"},
    {"ssve-fp8dot4", "SME2 FP8 H2.60 H2.61"},
    {"ssve-fp8fma", "SME2 FP8 H2.60"},
    {"sve", "SVE"},
    {"sve2", "SVE2"},
    {"sve2p1", "SVE2 H2.36"},
    {"sve2-aes", "SVE2 H3 H2.2 H2.3"},
    {"sve-b16b16", "H2.14 H2.45"},
    {"sve2-bitperm", "H2.1 H2.4"},
    {"sve2-sha3", "SVE2 SHA3 H2.5"},
    {"sve2-sm4", "SVE2 H18 H19 H2.6"},
    {"tme", nullptr},
    {"wfxt", "H2.31"},
};

// The shared conditions; ASIMD also needs H10 whenever H9 is set.
inline std::string expand(const std::string& needs) {
    // Replaces shared names in a single pass, which suffices because each replacement holds only
    // plain bits. "ASIMD H3" becomes "H0 H1 H3 ". Bits may repeat, as in "SVE2 SHA3 H2.5", which
    // does no harm when all must be set.
    std::istringstream in(needs);
    std::string w, out;
    while (in >> w) {
        if (w == "ASIMD")
            w = "H0 H1";
        else if (w == "SVE")
            w = "H0 H1 H22";
        else if (w == "SVE2")
            w = "H0 H1 H22 H2.1";
        else if (w == "SHA3")
            w = "H0 H1 H5 H6 H17 H21";
        else if (w == "SME")
            w = "H2.14 H2.23";
        else if (w == "SME2")
            w = "H2.14 H2.23 H2.37";
        else if (w == "FP8")
            w = "H2.14 H2.49 H2.50 H2.51";
        out += w + " ";
    }
    return out;
}

inline bool needs_asimd(const Rule& r) {
    // Searches the unexpanded text, since expand() would have replaced the names. The search is by
    // substring, so "SVE" also finds "SVE2". A null needs becomes an empty string and gives false.
    std::string n = r.needs ? r.needs : "";
    for (const char* s : {"ASIMD", "SVE", "SHA3"})
        if (n.find(s) != std::string::npos) return true;
    return false;
}

struct Bit {
    int word;  // 1 or 2
    int bit;
};

// Requires a non-null needs, because expand() builds a std::string from it; callers skip the null
// rules first.
inline std::vector<Bit> bits(const Rule& r) {
    std::vector<Bit> out;
    std::istringstream in(expand(r.needs));
    std::string w;
    while (in >> w) {
        // The dot decides the word: "H2.2" is bit 2 of the second word, while "H22" is bit 22 of
        // the first.
        if (w.rfind("H2.", 0) == 0)
            out.push_back({2, std::stoi(w.substr(3))});
        else
            out.push_back({1, std::stoi(w.substr(1))});
    }
    return out;
}

inline bool has(std::uint64_t h, std::uint64_t h2, Bit b) {
    return (((b.word == 1 ? h : h2) >> b.bit) & 1) != 0;
}

inline bool available(const Rule& r, std::uint64_t h, std::uint64_t h2) {
    // Must come before the lookup: a null rule has an empty bit list, which the loop below would
    // accept as satisfied.
    if (r.needs == nullptr) return false;
    // Parsed once per rule: random-word tests call this thousands of times.
    static std::vector<std::vector<Bit>> parsed = [] {
        std::vector<std::vector<Bit>> all;
        // Null rules still get an empty entry, so that positions here match those in RULES.
        for (const Rule& each : RULES) all.push_back(each.needs ? bits(each) : std::vector<Bit>{});
        return all;
    }();
    // The index comes from the address of r, so r must be an element of RULES itself and not a
    // copy.
    for (Bit b : parsed[static_cast<size_t>(&r - RULES)])
        if (!has(h, h2, b)) return false;
    // With only H0, H1 and H9 set, "neon" has all its listed bits but is refused here for lack of
    // H10, while "fp16" stays available.
    if (needs_asimd(r) && ((h >> 9) & 1) && !((h >> 10) & 1)) return false;
    return true;
}

// Returns texts in a set, so a comparison with the library's result does not depend on order and a
// mismatch shows feature names.
inline std::set<std::string> expected(std::uint64_t h, std::uint64_t h2) {
    std::set<std::string> out;
    for (const Rule& r : RULES)
        if (available(r, h, h2)) out.insert(r.text);
    return out;
}

}  // namespace feature_model
