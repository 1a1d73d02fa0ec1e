// Copy-on-write text (`Cow<str>`): borrowed until it must change, then owned.
#pragma once

#include <utility>

#include "alloc/src/string.hpp"

namespace zelk::alloc::borrow {

template <class B>
class Cow;

template <>
class Cow<Str> {
public:
    Cow() = default;
    static Cow borrowed(Str s) { return Cow(s); }
    static Cow owned(String s) { return Cow(::std::move(s)); }

    bool is_borrowed() const { return !is_owned_; }
    bool is_owned() const { return is_owned_; }
    Str as_str() const { return is_owned_ ? owned_.as_str() : borrowed_; }
    usize len() const { return as_str().len; }
    bool is_empty() const { return as_str().len == 0; }

    // The owned string, copying borrowed text with exactly its length.
    String into_owned() && { return is_owned_ ? ::std::move(owned_) : String::from(borrowed_); }
    String& to_mut() {
        if (!is_owned_) {
            owned_ = String::from(borrowed_);
            is_owned_ = true;
        }
        return owned_;
    }

    // An empty left side becomes the right side borrowed; an empty right side
    // changes nothing; otherwise borrowed text becomes owned with room for both.
    Cow& operator+=(Str rhs) {
        if (is_empty()) {
            owned_ = String();
            is_owned_ = false;
            borrowed_ = rhs;
            return *this;
        }
        if (rhs.len == 0) return *this;
        if (!is_owned_) {
            String s = String::with_capacity(borrowed_.len + rhs.len);
            s.push_str(borrowed_);
            owned_ = ::std::move(s);
            is_owned_ = true;
        }
        owned_.push_str(rhs);
        return *this;
    }
    // The same with the right side's text; an empty left side becomes the
    // right side itself.
    Cow& operator+=(Cow rhs) {
        if (is_empty()) {
            *this = ::std::move(rhs);
            return *this;
        }
        return *this += rhs.as_str();
    }

private:
    explicit Cow(Str s) : borrowed_(s), is_owned_(false) {}
    explicit Cow(String&& s) : owned_(::std::move(s)), is_owned_(true) {}
    String owned_;
    Str borrowed_;
    bool is_owned_ = false;
};

}  // namespace zelk::alloc::borrow

namespace zelk::alloc::string {
// A string from copy-on-write text: owned text moves, borrowed text is copied.
inline String from(borrow::Cow<Str>&& c) { return ::std::move(c).into_owned(); }
}  // namespace zelk::alloc::string
