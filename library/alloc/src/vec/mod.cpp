#include "alloc/src/vec/mod.hpp"

namespace zelk::alloc::vec {

namespace {

// Builds "<a><x><b><y><c>" on the stack. Stands in for the formatting engine
// until messages are built from templates; the texts need no allocation.
class Message {
public:
    void text(Str s) {
        for (usize i = 0; i < s.len && len_ < sizeof(buf_); ++i) buf_[len_++] = s.ptr[i];
    }
    void decimal(usize n) {
        char digits[20];
        usize k = 0;
        do {
            digits[k++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (k != 0 && len_ < sizeof(buf_)) buf_[len_++] = digits[--k];
    }
    Str str() const { return Str(buf_, len_); }

private:
    char buf_[160];
    usize len_ = 0;
};

[[noreturn]] void panic_two(Str a, usize x, Str b, usize y, const core::panic::Location& loc) {
    panic_numbers(a, x, b, y, ")", loc);
}

}  // namespace

void panic_numbers(Str a, usize x, Str b, usize y, Str c, const core::panic::Location& loc) {
    Message m;
    m.text(a);
    m.decimal(x);
    m.text(b);
    m.decimal(y);
    m.text(c);
    core::panicking::panic(m.str(), loc);
}

void insert_::assert_failed(usize index, usize len, const core::panic::Location& loc) {
    panic_two("insertion index (is ", index, ") should be <= len (is ", len, loc);
}

void remove_::assert_failed(usize index, usize len, const core::panic::Location& loc) {
    panic_two("removal index (is ", index, ") should be < len (is ", len, loc);
}

void swap_remove_::assert_failed(usize index, usize len, const core::panic::Location& loc) {
    panic_two("swap_remove index (is ", index, ") should be < len (is ", len, loc);
}

void split_off_::assert_failed(usize at, usize len, const core::panic::Location& loc) {
    panic_two("`at` split index (is ", at, ") should be <= len (is ", len, loc);
}

void range_fail(usize start, usize end, usize len, const core::panic::Location& loc) {
    if (start > len)
        panic_numbers("range start index ", start, " out of range for slice of length ", len, "",
                      loc);
    if (end > len)
        panic_numbers("range end index ", end, " out of range for slice of length ", len, "", loc);
    panic_numbers("slice index starts at ", start, " but ends at ", end, "", loc);
}

void index_out_of_bounds(usize index, usize len, const core::panic::Location& loc) {
    panic_numbers("index out of bounds: the len is ", len, " but the index is ", index, "", loc);
}

}  // namespace zelk::alloc::vec
