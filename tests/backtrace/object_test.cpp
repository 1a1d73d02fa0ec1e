// The ELF and DWARF readers on damaged objects: truncated files, section
// headers that point outside the file, and random byte changes must give
// fewer symbols, never a crash, a hang or a read outside the bytes.
#include "backtrace/src/object.hpp"

#include "backtrace/src/inflate.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/program.hpp"

namespace {

namespace zo = zelk::backtrace::object;
namespace ze = zelk::backtrace::elf;

std::vector<zelk::u8> read_fixture(const std::string& name) {
    std::ifstream in(zelk_test::binary_dir() + "/tests/backtrace/fixtures/" + name,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Addresses inside the fixture's functions (those of its reference file,
// which depend on the target).
const std::vector<zelk::u64>& addresses() {
    static const std::vector<zelk::u64> all = [] {
        std::vector<zelk::u64> v;
        std::ifstream in(zelk_test::binary_dir() + "/tests/backtrace/fixtures/dwarf5.ref");
        std::string line;
        for (int i = 0; std::getline(in, line); ++i)
            if (i % 5 == 0) v.push_back(std::stoull(line.substr(0, line.find('\t')), nullptr, 16));
        return v;
    }();
    return all;
}

// Resolves a spread of addresses; returns the number of symbols seen. The
// copy is exactly as long as the input, so that the sanitizers see any
// read past its end.
size_t resolve_all(const std::vector<zelk::u8>& bytes) {
    std::vector<zelk::u8> copy(bytes);
    auto ctx = zo::ObjectContext::new_({copy.data(), copy.size()});
    if (ctx.is_none()) return 0;
    size_t n = 0;
    for (zelk::u64 a : addresses())
        n += ctx->resolve(a, [&](const zo::Symbol& s) {
            EXPECT_LE(s.name.len, copy.size());
            EXPECT_TRUE(s.name.is_empty() ||
                        (s.name.ptr >= copy.data() &&
                         s.name.ptr + s.name.len <= copy.data() + copy.size()));
        });
    return n;
}

TEST(Object, IntactFixtureResolves) {
    auto bytes = read_fixture("dwarf5");
    ASSERT_FALSE(bytes.empty());
    ASSERT_GT(addresses().size(), 10u);
    EXPECT_GT(resolve_all(bytes), 0u);
}

TEST(Object, TruncatedFilesAreSafe) {
    for (const char* name : {"dwarf5", "dwarf4", "symtab_only"}) {
        auto bytes = read_fixture(name);
        ASSERT_FALSE(bytes.empty());
        for (size_t len = 0; len < bytes.size(); len += len < 128 ? 1 : 97) {
            std::vector<zelk::u8> cut(bytes.begin(), bytes.begin() + static_cast<long>(len));
            resolve_all(cut);
        }
    }
}

TEST(Object, SectionsOutsideTheFileAreMissing) {
    auto bytes = read_fixture("dwarf5");
    auto o = ze::Object::parse({bytes.data(), bytes.size()});
    ASSERT_TRUE(o.is_some());
    const ze::Section* info = o->section_by_name(".debug_info");
    ASSERT_NE(info, nullptr);
    zelk::u64 shoff;
    memcpy(&shoff, bytes.data() + 0x28, 8);
    size_t index = static_cast<size_t>(info - o->sections().ptr);
    // Offset, then size, pushed past the end of the file.
    for (size_t field : {0x18, 0x20}) {
        auto bad = bytes;
        zelk::u64 huge = ~zelk::u64{0} - 8;
        memcpy(bad.data() + shoff + 64 * index + field, &huge, 8);
        auto p = ze::Object::parse({bad.data(), bad.size()});
        ASSERT_TRUE(p.is_some());
        EXPECT_TRUE(p->raw_section(*p->section_by_name(".debug_info")).is_none());
        resolve_all(bad);
    }
}

// A compressed section's stated size, read from the file: one that no
// DEFLATE stream of that length can reach, or the wrong size, gives no
// section (and no attempt to allocate it), so only the symbol table is left.
TEST(Object, ImpossibleCompressedSizesGiveNoSection) {
    if (!zelk::backtrace::inflate::available())
        GTEST_SKIP() << "zlib (libz.so.1) cannot be loaded here, as in a cross sysroot without it";
    auto bytes = read_fixture("gz_zlib");
    auto o = ze::Object::parse({bytes.data(), bytes.size()});
    ASSERT_TRUE(o.is_some());
    const ze::Section* info = o->section_by_name(".debug_info");
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->flags & ze::FLAG_COMPRESSED, 0u);
    zelk::u64 real;
    memcpy(&real, bytes.data() + info->offset + 8, 8);
    size_t intact = 0;
    {
        std::vector<zelk::u8> copy(bytes);
        auto ctx = zo::ObjectContext::new_({copy.data(), copy.size()});
        ASSERT_TRUE(ctx.is_some());
        ctx->resolve(addresses()[0], [&](const zo::Symbol& s) { intact += s.file.len > 0; });
    }
    ASSERT_GT(intact, 0u);
    for (zelk::u64 size :
         {zelk::u64{1} << 62, ~zelk::u64{0}, info->size * 1040, real - 1, real + 1, zelk::u64{0}}) {
        SCOPED_TRACE(size);
        auto bad = bytes;
        memcpy(bad.data() + info->offset + 8, &size, 8);
        auto ctx = zo::ObjectContext::new_({bad.data(), bad.size()});
        ASSERT_TRUE(ctx.is_some());
        size_t with_file = 0, names = 0;
        ctx->resolve(addresses()[0], [&](const zo::Symbol& s) {
            with_file += s.file.len > 0;
            names += s.name.len > 0;
        });
        EXPECT_EQ(with_file, 0u);
        EXPECT_EQ(names, 1u);
    }
}

TEST(Object, RandomByteChangesAreSafe) {
    auto bytes = read_fixture("dwarf5");
    ASSERT_FALSE(bytes.empty());
    auto o = ze::Object::parse({bytes.data(), bytes.size()});
    ASSERT_TRUE(o.is_some());
    // Damage the debugging sections, where the parsers do their work.
    std::vector<std::pair<size_t, size_t>> spans;
    for (const ze::Section& s : o->sections()) {
        std::string n(reinterpret_cast<const char*>(s.name.ptr), s.name.len);
        if (n.rfind(".debug_", 0) == 0 && s.size > 0) spans.push_back({s.offset, s.size});
    }
    ASSERT_FALSE(spans.empty());
    std::mt19937 rng(12345);
    for (int round = 0; round < 600; ++round) {
        auto bad = bytes;
        for (int k = 0; k < 4; ++k) {
            auto [off, size] = spans[rng() % spans.size()];
            bad[off + rng() % size] = static_cast<zelk::u8>(rng());
        }
        resolve_all(bad);
    }
}

// The answers for the package fixture `name` (its object and NAME.dwp)
// with the package's bytes replaced by `package`: the frame count over all
// the addresses of its reference. The copy of the package is exact, as
// above; the object is intact.
size_t resolve_with_package(const std::string& name, const std::vector<zelk::u8>& package) {
    static std::vector<zelk::u8> object;
    object = read_fixture(name);
    std::vector<zelk::u8> copy(package);
    auto ctx =
        zo::ObjectContext::new_({object.data(), object.size()}, {}, {copy.data(), copy.size()});
    if (ctx.is_none()) return 0;
    std::ifstream in(zelk_test::binary_dir() + "/tests/backtrace/fixtures/" + name + ".ref");
    std::string line;
    size_t n = 0;
    while (std::getline(in, line))
        n += ctx->resolve(std::stoull(line.substr(0, line.find('\t')), nullptr, 16),
                          [](const zo::Symbol&) {});
    return n;
}

// A damaged package (truncated, its unit index or sections changed) gives
// fewer frames, never a crash or a read outside it; the skeletons' line
// tables still answer.
TEST(Object, DamagedPackagesAreSafe) {
    for (const char* name : {"dwp4", "dwp5"}) {
        SCOPED_TRACE(name);
        auto pkg = read_fixture(std::string(name) + ".dwp");
        ASSERT_FALSE(pkg.empty());
        size_t intact = resolve_with_package(name, pkg);
        size_t without = resolve_with_package(name, {});
        // Inlined frames come only from the package.
        ASSERT_GT(intact, without);
        for (size_t len = 0; len < pkg.size(); len += len < 64 ? 1 : 31)
            resolve_with_package(name, std::vector<zelk::u8>(pkg.begin(), pkg.begin() + len));
        auto o = ze::Object::parse({pkg.data(), pkg.size()});
        ASSERT_TRUE(o.is_some());
        const ze::Section* index = o->section_by_name(".debug_cu_index");
        ASSERT_NE(index, nullptr);
        // Header words: version, columns, units, slots.
        for (size_t word = 0; word < 4; ++word)
            for (zelk::u32 v : {0u, 1u, 3u, 0x10000u, 0xFFFFFFFFu}) {
                auto bad = pkg;
                memcpy(bad.data() + index->offset + 4 * word, &v, 4);
                resolve_with_package(name, bad);
            }
        std::mt19937 rng(777);
        std::vector<std::pair<size_t, size_t>> spans;
        for (const ze::Section& s : o->sections())
            if (s.size > 0 && s.type != 8 /* SHT_NOBITS */) spans.push_back({s.offset, s.size});
        for (int round = 0; round < 300; ++round) {
            auto bad = pkg;
            for (int k = 0; k < 4; ++k) {
                auto [off, size] = spans[rng() % spans.size()];
                bad[off + rng() % size] = static_cast<zelk::u8>(rng());
            }
            resolve_with_package(name, bad);
        }
    }
}

}  // namespace
