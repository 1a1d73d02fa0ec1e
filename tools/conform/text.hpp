// Operations on character properties, case mapping and substring search.
// Code points are in hexadecimal; text and byte arguments are hexadecimal
// bytes.
#pragma once

#include "driver.hpp"

namespace zelk::conform::text_ops {

// char.props <code point>: ok and eight fields 0/1: alphabetic, lowercase,
// uppercase, case_ignorable, white_space, numeric, grapheme_extend,
// titlecase.
void char_props(Args args, Response& out);
// char.lower / char.upper / char.title <code point>: ok and the one to three
// code points of the mapping in hexadecimal.
void char_lower(Args args, Response& out);
void char_upper(Args args, Response& out);
void char_title(Args args, Response& out);
// str.lower / str.upper <text>: ok <converted text>.
void str_lower(Args args, Response& out);
void str_upper(Args args, Response& out);
// str.find / str.rfind <haystack> <needle>: ok <byte index in decimal> or
// ok none.
void str_find(Args args, Response& out);
void str_rfind(Args args, Response& out);

}  // namespace zelk::conform::text_ops
