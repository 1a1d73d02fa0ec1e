// Vec<T> against ::std::vector under random operation sequences, for element
// types that move by their bytes and ones that must be moved one by one,
// with constructions and destructions counted and capacities predicted.
#include "alloc/src/vec/mod.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "alloc/src/string.hpp"
#include "alloc_spy.hpp"

namespace {

using zelk::Vec;
namespace rv = zelk::alloc::raw_vec;

// Every live object of the counted types, and every misuse seen.
long live = 0;
// Added to rather than asserted on, so that constructors and destructors can report too. The tests
// compare it with 0.
long faults = 0;

// Constructors write LIVE and destructors write DEAD. A second destruction, or use of storage
// where nothing was constructed, then shows up as a magic that is not LIVE.
constexpr uint32_t LIVE = 0x11FE11FE, DEAD = 0xDEADDEAD;

// Holds a pointer to itself: moving its bytes to another address is a fault.
struct Pinned {
    int value;
    const Pinned* self;
    uint32_t magic;

    explicit Pinned(int v) : value(v), self(this), magic(LIVE) { ++live; }
    Pinned(const Pinned& o) : value(o.value), self(this), magic(LIVE) {
        o.check();
        ++live;
    }
    // The source stays a live object that must still be destroyed, and its -1 makes an element
    // read after being moved from stand out.
    Pinned(Pinned&& o) : value(o.value), self(this), magic(LIVE) {
        o.check();
        o.value = -1;
        ++live;
    }
    // Both sides must be live objects. Assigning into raw storage, where construction was needed,
    // counts as a fault.
    Pinned& operator=(const Pinned& o) {
        check();
        o.check();
        value = o.value;
        return *this;
    }
    // Clearing the source last means that moving an element onto itself leaves -1, so a needless
    // self-move is seen as a wrong value.
    Pinned& operator=(Pinned&& o) {
        check();
        o.check();
        value = o.value;
        o.value = -1;
        return *this;
    }
    ~Pinned() {
        check();
        magic = DEAD;
        --live;
    }
    void check() const {
        // self is set to the object's own address at construction and not changed by assignment,
        // so a copy of the bytes elsewhere fails the first test.
        if (self != this || magic != LIVE) ++faults;
    }
};
static_assert(!rv::IS_TRIVIALLY_RELOCATABLE<Pinned>);

// Counted, but declared movable by its bytes.
struct Movable {
    using zelk_trivially_relocatable = Movable;
    int value;
    uint32_t magic;

    explicit Movable(int v) : value(v), magic(LIVE) { ++live; }
    Movable(const Movable& o) : value(o.value), magic(LIVE) {
        o.check();
        ++live;
    }
    // Moves count like copies, since the source is still destroyed. When the vector moves elements
    // by their bytes, no constructor or destructor runs and the count stays level.
    Movable(Movable&& o) : value(o.value), magic(LIVE) {
        o.check();
        ++live;
    }
    Movable& operator=(const Movable& o) {
        check();
        o.check();
        value = o.value;
        return *this;
    }
    ~Movable() {
        check();
        magic = DEAD;
        --live;
    }
    void check() const {
        // There is no address to compare, so an object whose bytes were carried to a new buffer
        // passes.
        if (magic != LIVE) ++faults;
    }
};
static_assert(rv::IS_TRIVIALLY_RELOCATABLE<Movable>);

// A derived class does not inherit the base's claim.
struct DerivedPinned : Movable {
    // Moving the bytes would leave this pointing at the old place. The inherited alias names
    // Movable and not this type, so the claim does not apply here.
    DerivedPinned* self = this;
};
static_assert(!rv::IS_TRIVIALLY_RELOCATABLE<DerivedPinned>);

// Zero-size elements, with and without counted lifetimes.
struct Empty {};
// With no storage there is no value or magic to check, so the live count is the whole evidence
// that constructions and destructions pair up.
struct EmptyCounted {
    using zelk_trivially_relocatable = EmptyCounted;
    EmptyCounted() { ++live; }
    EmptyCounted(const EmptyCounted&) { ++live; }
    EmptyCounted(EmptyCounted&&) { ++live; }
    EmptyCounted& operator=(const EmptyCounted&) = default;
    ~EmptyCounted() { --live; }
};
static_assert(rv::IS_ZERO_SIZED<Empty> && rv::IS_ZERO_SIZED<EmptyCounted>);

// Adapts an element type to the int model: make builds an element from a number and value reads
// the number back. SIZED tells the test whether capacity is a real quantity or fixed at SIZE_MAX.
template <class E>
struct Elem;
template <>
struct Elem<int> {
    static int make(int v) { return v; }
    static int value(const int& e) { return e; }
    static constexpr bool SIZED = true;
};
template <>
struct Elem<Pinned> {
    static Pinned make(int v) { return Pinned(v); }
    static int value(const Pinned& e) { return e.value; }
    static constexpr bool SIZED = true;
};
template <>
struct Elem<Movable> {
    static Movable make(int v) { return Movable(v); }
    static int value(const Movable& e) { return e.value; }
    static constexpr bool SIZED = true;
};
template <>
struct Elem<zelk::String> {
    static zelk::String make(int v) {
        // The suffix makes the text longer than the number, and each element owns a heap buffer,
        // so a wrong move would damage the text.
        std::string s = std::to_string(v) + "-element";
        return zelk::String::from(zelk::Str(s.data(), s.size()));
    }
    static int value(const zelk::String& e) {
        // Parsing stops at the first character that is not a digit, so 42-element gives 42.
        return std::stoi(std::string(e.as_str().ptr, e.as_str().len));
    }
    static constexpr bool SIZED = true;
};
template <>
struct Elem<Empty> {
    static Empty make(int) { return {}; }
    // Reports 0 because nothing can be stored. The model stores 0 for these types as well, so
    // comparisons still hold.
    static int value(const Empty&) { return 0; }
    static constexpr bool SIZED = false;
};
template <>
struct Elem<EmptyCounted> {
    static EmptyCounted make(int) { return {}; }
    static int value(const EmptyCounted&) { return 0; }
    static constexpr bool SIZED = false;
};

// The capacity the growth policy must give.
struct CapModel {
    size_t min;
    bool sized;
    // Needs len <= cap, since the subtraction is unsigned. With cap 4, len 4 and one more element
    // the result is max(8, 5) = 8. With cap 4, len 3 and seven more it is 10. From an empty vector
    // the minimum decides small requests.
    size_t grow(size_t cap, size_t len, size_t additional) const {
        if (!sized || cap - len >= additional) return cap;
        size_t c = std::max(cap * 2, len + additional);
        return std::max(c, min);
    }
};

template <class E>
class ModelTest : public ::testing::Test {};
using ElemTypes = ::testing::Types<int, Pinned, Movable, zelk::String, Empty, EmptyCounted>;
TYPED_TEST_SUITE(ModelTest, ElemTypes);

// Applies the same random operation to a Vec and to a std::vector of ints, and predicts the
// capacity alongside. After each step both pairs are compared in full, so an error is reported at
// the step that caused it.
TYPED_TEST(ModelTest, RandomOperations) {
    using E = TypeParam;
    using H = Elem<E>;
    constexpr size_t SIZE = rv::ELEM_LAYOUT<E>.size();
    // The smallest non-zero capacity depends on the element size in bytes, so it is asked for per
    // type.
    const CapModel cm{rv::min_non_zero_cap(SIZE), H::SIZED};
    const size_t NO_LIMIT = SIZE_MAX;

    live = 0;
    faults = 0;
    {
        // Two vectors, so that operations between them, such as append and copy assignment, can be
        // tried as well.
        Vec<E> v[2];
        std::vector<int> m[2];
        size_t cap[2] = {H::SIZED ? 0 : NO_LIMIT, H::SIZED ? 0 : NO_LIMIT};
        // The fixed seed gives the same sequence on each run, so the step number in a failure can
        // be reached again.
        std::mt19937 rng(12345);
        // Gives 0 to n - 1 and must not be called with 0. Hence the + 1 where a range may be
        // empty, and the length check before removals.
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        int next = 0;

        for (int step = 0; step < 20000; ++step) {
            size_t k = pick(2);
            Vec<E>& a = v[k];
            std::vector<int>& ma = m[k];
            Vec<E>& b = v[1 - k];
            std::vector<int>& mb = m[1 - k];
            size_t op = pick(20);
            // Keep the vectors small enough to stay interesting.
            if (ma.size() > 300) op = 4;
            const size_t len = ma.size();
            switch (op) {
                case 0:
                case 1:
                case 2: {
                    // Running numbers keep the elements distinct, so a swapped or repeated one is
                    // noticed.
                    int x = H::SIZED ? next++ : 0;
                    // The capacity is predicted from the length before the operation.
                    cap[k] = cm.grow(cap[k], len, 1);
                    a.push(H::make(x));
                    ma.push_back(x);
                    break;
                }
                case 3: {
                    auto got = a.pop();
                    ASSERT_EQ(got.is_some(), !ma.empty());
                    if (got.is_some()) {
                        EXPECT_EQ(H::value(*got), ma.back());
                        ma.pop_back();
                    }
                    break;
                }
                case 4: {
                    // Reaches len + 1, one more than the length, where truncating must do nothing.
                    // The model skips its resize then, as that would add elements.
                    size_t n = pick(len + 2);
                    a.truncate(n);
                    if (n < len) ma.resize(n);
                    break;
                }
                case 5: {
                    // Up to and including len, so inserting at the end is covered.
                    size_t at = pick(len + 1);
                    int x = H::SIZED ? next++ : 0;
                    cap[k] = cm.grow(cap[k], len, 1);
                    a.insert(at, H::make(x));
                    ma.insert(ma.begin() + static_cast<long>(at), x);
                    break;
                }
                case 6:
                    if (len != 0) {
                        size_t at = pick(len);
                        EXPECT_EQ(H::value(a.remove(at)), ma[at]);
                        ma.erase(ma.begin() + static_cast<long>(at));
                    }
                    break;
                case 7:
                    if (len != 0) {
                        size_t at = pick(len);
                        EXPECT_EQ(H::value(a.swap_remove(at)), ma[at]);
                        // The last element fills the hole, so order is not kept. When the removed
                        // one is the last, this assigns it to itself before dropping it.
                        ma[at] = ma.back();
                        ma.pop_back();
                    }
                    break;
                case 8: {
                    // From another vector, or from this one's own elements.
                    bool own = pick(2) == 0;
                    const Vec<E>& src = own ? a : b;
                    // A copy, because std::vector does not allow inserting a range of its own
                    // elements into itself.
                    const std::vector<int> msrc = own ? ma : mb;
                    size_t from = pick(msrc.size() + 1);
                    size_t n = pick(msrc.size() - from + 1);
                    cap[k] = cm.grow(cap[k], len, n);
                    // With own set, the source lies in the buffer that may be replaced during this
                    // call, so the elements must still be readable after the growth has been
                    // decided. n may also be 0.
                    a.extend_from_slice(src.as_ptr() + from, n);
                    ma.insert(ma.end(), msrc.begin() + static_cast<long>(from),
                              msrc.begin() + static_cast<long>(from + n));
                    break;
                }
                case 9: {
                    size_t n = pick(40);
                    if (pick(2)) {
                        cap[k] = cm.grow(cap[k], len, n);
                        a.reserve(n);
                    } else {
                        // The exact form grows to what is needed and no further, and does nothing
                        // when the spare room is enough.
                        if (H::SIZED && cap[k] - len < n) cap[k] = len + n;
                        a.reserve_exact(n);
                    }
                    break;
                }
                case 10:
                    if (pick(2)) {
                        if (H::SIZED) cap[k] = len;
                        a.shrink_to_fit();
                    } else {
                        size_t min = pick(len + 20);
                        // Shrinking stops at the larger of the length and min, and cannot grow.
                        // With capacity 16 and length 5, a min of 3 gives 5, 10 gives 10 and 20
                        // leaves 16.
                        if (H::SIZED && cap[k] > min) cap[k] = std::max(len, min);
                        a.shrink_to(min);
                    }
                    break;
                case 11: {
                    size_t at = pick(len + 1);
                    Vec<E> tail = a.split_off(at);
                    // Splitting at 0 gives the tail the full old capacity, as nothing stays
                    // behind. Otherwise the tail is allocated for exactly the elements it
                    // receives.
                    size_t tail_cap = at == 0 ? cap[k] : (H::SIZED ? len - at : NO_LIMIT);
                    EXPECT_EQ(tail.capacity(), tail_cap);
                    std::vector<int> mt(ma.begin() + static_cast<long>(at), ma.end());
                    ma.resize(at);
                    ASSERT_EQ(tail.len(), mt.size());
                    for (size_t i = 0; i < mt.size(); ++i) EXPECT_EQ(H::value(tail[i]), mt[i]);
                    // Back together through append.
                    cap[k] = cm.grow(cap[k], at, mt.size());
                    // The two parts were together before, so they fit the capacity that the model
                    // still holds for a, even after a split at 0.
                    a.append(tail);
                    EXPECT_EQ(tail.len(), 0u);
                    ma.insert(ma.end(), mt.begin(), mt.end());
                    break;
                }
                case 12: {
                    // Only the receiving side may grow. The other vector ends up empty with its
                    // capacity unchanged, and the comparison after the step checks that too.
                    cap[k] = cm.grow(cap[k], len, mb.size());
                    a.append(b);
                    ma.insert(ma.end(), mb.begin(), mb.end());
                    mb.clear();
                    break;
                }
                case 13: {
                    Vec<E> c = a;
                    // A new copy is sized by length, without the spare room of its source.
                    EXPECT_EQ(c.capacity(), H::SIZED ? len : NO_LIMIT);
                    ASSERT_EQ(c.len(), len);
                    for (size_t i = 0; i < len; ++i) EXPECT_EQ(H::value(c[i]), ma[i]);
                    break;
                }
                case 14: {
                    // clone_from keeps the target's buffer when it is big enough.
                    size_t shared = std::min(mb.size(), len);
                    // Elements that both vectors have are overwritten and the rest appended, so
                    // growth is counted from the shared length. For a target of 3 in capacity 4
                    // and a source of 10 that is max(8, 3 + 7) = 10.
                    cap[1 - k] = cm.grow(cap[1 - k], shared, len - shared);
                    b = a;
                    mb = ma;
                    break;
                }
                case 15: {
                    size_t n = pick(len + 20);
                    int x = H::SIZED ? next++ : 0;
                    if (n > len) cap[k] = cm.grow(cap[k], len, n - len);
                    // The fill element is built even when the vector shrinks, so resize has to
                    // dispose of it in that case too. The live count shows whether it did.
                    a.resize(n, H::make(x));
                    ma.resize(n, x);
                    break;
                }
                case 16:
                    // Clearing happens one time in ten; more often would keep the vectors too
                    // short to exercise growth.
                    if (pick(10) == 0) {
                        a.clear();
                        ma.clear();
                    }
                    break;
                case 18: {
                    // Take a few from either end, leave the rest to the drain's end.
                    size_t from = pick(len + 1);
                    size_t to = from + pick(len - from + 1);
                    // front and back together stay within the range. With len 10, from 2, to 8,
                    // front 3 and back 2, elements 2, 3, 4 and then 7, 6 are taken, and 5 is left
                    // for the drain to drop.
                    size_t front = pick(to - from + 1);
                    size_t back = pick(to - from - front + 1);
                    {
                        // The inner scope ends the drain before the vectors are compared, since
                        // the gap is closed at that point.
                        auto d = a.drain(from, to);
                        ASSERT_EQ(d.len(), to - from);
                        for (size_t i = 0; i < front; ++i) {
                            auto x = d.next();
                            ASSERT_TRUE(x.is_some());
                            EXPECT_EQ(H::value(*x), ma[from + i]);
                        }
                        for (size_t i = 0; i < back; ++i) {
                            auto x = d.next_back();
                            ASSERT_TRUE(x.is_some());
                            EXPECT_EQ(H::value(*x), ma[to - 1 - i]);
                        }
                        ASSERT_EQ(d.as_slice().len, to - from - front - back);
                        if (front + back == to - from) {
                            EXPECT_TRUE(d.next().is_none());
                        }
                    }
                    // The model loses the whole range, taken or not. The capacity prediction is
                    // left alone because draining does not release memory.
                    ma.erase(ma.begin() + static_cast<long>(from),
                             ma.begin() + static_cast<long>(to));
                    break;
                }
                case 19: {
                    // Gives 2 to 5. Zero-size elements read as 0, which each divisor divides, so
                    // for them retain removes everything.
                    int mod = static_cast<int>(pick(4)) + 2;
                    a.retain([&](const E& e) { return H::value(e) % mod != 0; });
                    std::erase_if(ma, [&](int x) { return x % mod == 0; });
                    break;
                }
                case 17: {
                    // The buffer travels out and back, so the capacity at the end must be the one
                    // from before. In between, a must be empty.
                    Vec<E> moved = std::move(a);
                    EXPECT_EQ(a.len(), 0u);
                    a = std::move(moved);
                    break;
                }
            }
            // Both vectors are compared, because several operations change or read the other one.
            for (size_t j = 0; j < 2; ++j) {
                ASSERT_EQ(v[j].len(), m[j].size()) << "step " << step << " op " << op;
                ASSERT_EQ(v[j].capacity(), cap[j]) << "step " << step << " op " << op;
                size_t i = 0;
                for (const E& e : v[j]) ASSERT_EQ(H::value(e), m[j][i++]) << "step " << step;
            }
            if constexpr (!std::is_same_v<E, int> && !std::is_same_v<E, Empty> &&
                          !std::is_same_v<E, zelk::String>) {
                // Temporaries from the operation are gone by now, so the live objects are the
                // elements of the two vectors. The excluded types do not count themselves.
                ASSERT_EQ(live, static_cast<long>(m[0].size() + m[1].size())) << "step " << step;
            }
            ASSERT_EQ(faults, 0) << "step " << step << " op " << op;
        }
    }
    // Checked after the vectors are destroyed, so elements missed by the final destructor would
    // remain here.
    EXPECT_EQ(live, 0);
    EXPECT_EQ(faults, 0);
}

TEST(Vec, ZeroSizeElementsNeverAllocate) {
    live = 0;
    spy::start();
    {
        Vec<EmptyCounted> v;
        for (int i = 0; i < 1000; ++i) v.push(EmptyCounted{});
        v.insert(10, EmptyCounted{});
        (void)v.remove(3);
        // Elements without size cannot run out of room, so the capacity is the largest size_t from
        // the start.
        EXPECT_EQ(v.capacity(), SIZE_MAX);
        // With no block to point at, the pointer is the alignment used as an address: non-null and
        // aligned, but not for reading.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(v.as_ptr()), alignof(EmptyCounted));
        // 1000 pushed, one inserted and one removed. The temporaries have all been destroyed.
        EXPECT_EQ(live, 1000);
        // Boxing passes the elements on without creating or dropping one, so the count stays at
        // 1000.
        auto boxed = std::move(v).into_boxed_slice();
        EXPECT_EQ(boxed.len(), 1000u);
        EXPECT_EQ(live, 1000);
    }
    EXPECT_EQ(live, 0);
    EXPECT_TRUE(spy::stop().empty());
}

TEST(Vec, NonRelocatableGrowthMovesEachElement) {
    live = 0;
    faults = 0;
    spy::start();
    {
        Vec<Pinned> v;
        for (int i = 0; i < 5; ++i) v.push(Pinned(i));
        // Shrinking moves the elements as well. They cannot be carried by realloc, so even a
        // smaller block means a new allocation.
        v.shrink_to_fit();
    }
    auto cs = spy::stop();
    // A fresh block for each move instead of realloc.
    using spy::Call;
    size_t s = sizeof(Pinned), a = alignof(Pinned);
    // Capacity goes 4, then 8 at the fifth push, then 5 on shrinking. The new block is allocated
    // before the old is freed, because both must exist while elements are moved one by one.
    EXPECT_EQ(cs, (std::vector<Call>{{Call::Alloc, 4 * s, 0, a},
                                     {Call::Alloc, 8 * s, 0, a},
                                     {Call::Dealloc, 0, 4 * s, a},
                                     {Call::Alloc, 5 * s, 0, a},
                                     {Call::Dealloc, 0, 8 * s, a},
                                     {Call::Dealloc, 0, 5 * s, a}}))
        << spy::describe(cs);
    EXPECT_EQ(live, 0);
    EXPECT_EQ(faults, 0);
}

// Into a boxed slice: the block shrinks to exactly the length (freed when
// the length is 0), and the elements come out intact.
TEST(Vec, IntoBoxedSliceShrinks) {
    using spy::Call;
    const struct {
        size_t len, reserve;
        // Sizes are in bytes: capacity 16 is 64 bytes and 5 elements are 20. A full vector needs
        // no call for the conversion, and an empty one frees its block without asking for a
        // zero-size one.
        std::vector<Call> calls;
    } cases[] = {
        {5, 16, {{Call::Alloc, 64, 0, 4}, {Call::Realloc, 20, 64, 4}, {Call::Dealloc, 0, 20, 4}}},
        {4, 4, {{Call::Alloc, 16, 0, 4}, {Call::Dealloc, 0, 16, 4}}},
        {0, 8, {{Call::Alloc, 32, 0, 4}, {Call::Dealloc, 0, 32, 4}}},
        {0, 0, {}},
    };
    for (const auto& c : cases) {
        spy::start();
        {
            Vec<int32_t> v = Vec<int32_t>::with_capacity(c.reserve);
            for (size_t i = 0; i < c.len; ++i) v.push(static_cast<int32_t>(i * 11));
            auto b = std::move(v).into_boxed_slice();
            // The conversion leaves the source empty, so its destructor has nothing to drop or
            // free.
            EXPECT_EQ(v.len(), 0u);
            ASSERT_EQ(b.len(), c.len);
            for (size_t i = 0; i < c.len; ++i) EXPECT_EQ(b[i], static_cast<int32_t>(i * 11));
            if (c.len == 0) {
                // An empty box owns no memory; its pointer is the alignment of int32_t.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()), 4u);
            }
            // Back into a vector without copying.
            Vec<int32_t> again(std::move(b));
            EXPECT_EQ(again.len(), c.len);
            // The box has no spare room, so the vector that takes over its block starts out full.
            EXPECT_EQ(again.capacity(), c.len);
        }
        auto cs = spy::stop();
        EXPECT_EQ(cs, c.calls) << c.len << "/" << c.reserve << ": " << spy::describe(cs);
    }
    live = 0;
    {
        Vec<Movable> v;
        for (int i = 0; i < 3; ++i) v.push(Movable(i));
        auto b = std::move(v).into_boxed_slice();
        // The buffer has a capacity of 4 for 3 elements and must shrink. The count shows that no
        // element was lost or doubled on the way.
        EXPECT_EQ(live, 3);
    }
    EXPECT_EQ(live, 0);
}

TEST(Vec, FromSliceAndListHaveExactCapacity) {
    Vec<int> a{1, 2, 3, 4, 5};
    EXPECT_EQ(a.capacity(), 5u);
    int raw[] = {7, 8, 9};
    auto b = Vec<int>::from_slice(raw, 3);
    EXPECT_EQ(b.capacity(), 3u);
    EXPECT_EQ(b, (Vec<int>{7, 8, 9}));
    auto bytes = Vec<zelk::u8>::from(zelk::Str("héllo"));
    // é takes two bytes in UTF-8, C3 A9, so the five letters become six bytes and index 1 holds
    // the first of the pair.
    EXPECT_EQ(bytes.len(), 6u);
    EXPECT_EQ(bytes.capacity(), 6u);
    EXPECT_EQ(bytes[1], 0xC3);
    Vec<int> none{};
    EXPECT_EQ(none.capacity(), 0u);
}

TEST(Vec, PushOwnElementWhileGrowing) {
    Vec<zelk::String> v;
    v.push(zelk::String::from("first"));
    // The argument refers into the vector's own buffer. Eleven elements pass through capacities 4,
    // 8 and 16, so the fifth and ninth pushes replace the buffer that v[0] lives in.
    for (int i = 0; i < 10; ++i) v.push(v[0]);  // the copy is made before the buffer moves
    for (const auto& s : v) EXPECT_EQ(s, zelk::Str("first"));
}

TEST(Vec, ExtendFromIterators) {
    std::vector<int> src = {1, 2, 3, 4, 5, 6, 7};
    // The list constructor gives capacity 1, so adding 7 elements needs 8 and growing by doubling
    // would have taken several calls.
    Vec<int> v{0};
    spy::start();
    v.extend(src.begin(), src.end());  // one growth for the known count
    auto cs = spy::stop();
    EXPECT_EQ(cs.size(), 1u) << spy::describe(cs);
    EXPECT_EQ(v, (Vec<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    live = 0;
    {
        Vec<Pinned> p;
        // The source holds ints, so each Pinned is constructed from its number. A count of 7
        // afterwards means no temporaries were left.
        p.extend(src.begin(), src.end());
        EXPECT_EQ(live, 7);
        EXPECT_EQ(p[6].value, 7);
    }
    EXPECT_EQ(live, 0);
}

// Elements are dropped front to back, whatever drops them.
TEST(Vec, DropOrder) {
    // Static, because a member function of a local struct cannot use an automatic variable of the
    // enclosing function.
    static std::vector<int> order;
    struct Logged {
        int v;
        explicit Logged(int x) : v(x) {}
        // The source is marked with -1 so that its destructor stays silent. The log then lists
        // where values end and not the shells left behind by moves.
        Logged(Logged&& o) : v(o.v) { o.v = -1; }
        ~Logged() {
            if (v >= 0) order.push_back(v);
        }
    };
    auto make = [] {
        Vec<Logged> v;
        for (int i = 0; i < 6; ++i) v.push(Logged(i));
        return v;
    };
    order.clear();
    { auto v = make(); }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    order.clear();
    {
        auto v = make();
        v.truncate(2);
        // Truncating drops the cut-off tail in ascending order and not from the back.
        EXPECT_EQ(order, (std::vector<int>{2, 3, 4, 5}));
        v.clear();
        EXPECT_EQ(order, (std::vector<int>{2, 3, 4, 5, 0, 1}));
    }
    order.clear();
    {
        auto v = make();
        // d is declared after v and so is destroyed first. It drops the untaken 2, 3 and 4, then v
        // drops what it still has, 0 and 5.
        auto d = v.drain(1, 5);
        (void)d.next();  // 1 is taken and dropped here
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 0, 5}));
    order.clear();
    { auto b = make().into_boxed_slice(); }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(Vec, GetAndLast) {
    Vec<int> v{4, 5};
    EXPECT_EQ(*v.get(1), 5);
    // Looking past the end gives a null pointer, in contrast to indexing, which panics.
    EXPECT_EQ(v.get(2), nullptr);
    EXPECT_EQ(*v.last(), 5);
    Vec<int> e;
    EXPECT_EQ(e.last(), nullptr);
    EXPECT_TRUE(e.pop().is_none());
}

using VecDeathTest = ::testing::Test;

// Each panics at the caller's line in this file.
TEST_F(VecDeathTest, IndexChecks) {
    // Each check runs in a child process, so the three elements are the same throughout.
    Vec<int> v{1, 2, 3};
    // Inserting at 3 would be allowed, as an append, so 4 is the first bad index. For the removals
    // below, the length itself is already out of range.
    EXPECT_DEATH(
        v.insert(4, 0),
        "vec_test.cpp:[0-9]+:[0-9]+:\ninsertion index \\(is 4\\) should be <= len \\(is 3\\)\n");
    EXPECT_DEATH(
        v.remove(3),
        "vec_test.cpp:[0-9]+:[0-9]+:\nremoval index \\(is 3\\) should be < len \\(is 3\\)\n");
    EXPECT_DEATH(
        v.swap_remove(7),
        "vec_test.cpp:[0-9]+:[0-9]+:\nswap_remove index \\(is 7\\) should be < len \\(is 3\\)\n");
    EXPECT_DEATH(
        v.split_off(4),
        "vec_test.cpp:[0-9]+:[0-9]+:\n`at` split index \\(is 4\\) should be <= len \\(is 3\\)\n");
    EXPECT_DEATH(
        v.index(5),
        "vec_test.cpp:[0-9]+:[0-9]+:\nindex out of bounds: the len is 3 but the index is 5\n");
    // The pattern covers the message alone here and says nothing about the reported place.
    EXPECT_DEATH(v[3], "index out of bounds: the len is 3 but the index is 3\n");
    Vec<int> e;
    EXPECT_DEATH(e.remove(0), "removal index \\(is 0\\) should be < len \\(is 0\\)\n");
    EXPECT_DEATH(
        v.drain(1, 4),
        "vec_test.cpp:[0-9]+:[0-9]+:\nrange end index 4 out of range for slice of length 3\n");
    // Both ends lie within the length, so what is refused is their order.
    EXPECT_DEATH(v.drain(2, 1), "slice index starts at 2 but ends at 1\n");
    // Both ends are past the length and the message names the start, so the start is tested before
    // the end.
    EXPECT_DEATH(v.drain(5, 6), "range start index 5 out of range for slice of length 3\n");
    // The largest size_t must be printed as an unsigned number, and on an empty vector no index at
    // all is valid.
    EXPECT_DEATH(e.swap_remove(18446744073709551615u),
                 "swap_remove index \\(is 18446744073709551615\\) should be < len \\(is 0\\)\n");
}

}  // namespace
