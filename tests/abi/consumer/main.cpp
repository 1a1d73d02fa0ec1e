// Starts the runtime the way a compiled program's entry does, and allocates
// through the heap layer, using only the installed headers and library.
#include "alloc/src/alloc.hpp"
#include "alloc/src/boxed.hpp"
#include "std/src/rt.hpp"

namespace za = zelk::alloc;
using zelk::core::alloc::Layout;

namespace {

// Each failure has its own exit code; 7 means every step worked.
struct Main {
    int operator()() const {
        Layout layout = Layout::from_size_align_unchecked(4096, 64);
        auto block = za::alloc::Global::allocate(layout);
        if (!block.is_ok()) return 10;
        unsigned char* p = block.value();
        if (reinterpret_cast<zelk::usize>(p) % 64 != 0) return 11;
        for (zelk::usize i = 0; i < layout.size(); ++i) p[i] = static_cast<unsigned char>(i);
        for (zelk::usize i = 0; i < layout.size(); ++i)
            if (p[i] != static_cast<unsigned char>(i)) return 12;
        za::alloc::Global::deallocate(p, layout);

        void* boxed = za::boxed::box_new_uninit(Layout::new_<long>());
        if (boxed == nullptr) return 13;
        *static_cast<long*>(boxed) = 6;
        long six = *static_cast<long*>(boxed);
        za::alloc::Global::deallocate(static_cast<unsigned char*>(boxed), Layout::new_<long>());
        return static_cast<int>(six) + 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    static const Main program{};
    zelk::std::rt::Main main_ref{const_cast<Main*>(&program),
                                 &zelk::std::rt::MAIN_VTABLE_FOR<Main>};
    return static_cast<int>(zelk::std::rt::lang_start_internal(main_ref, argc, argv, 0));
}
