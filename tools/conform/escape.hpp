// Operations on character escapes and the character properties they read.
// Text arguments are UTF-8 bytes in hexadecimal; characters are code points
// in hexadecimal.
#pragma once

#include "core/src/option.hpp"
#include "driver.hpp"

namespace zelk::conform::escape {

// The argument kinds that the text operations share; each answers `bad`
// itself when the field is not one.
// Bytes in hexadecimal.
Option<Slice<const u8>> bytes_arg(Field f, Response& out);
// UTF-8 text in hexadecimal.
Option<Str> text_arg(Field f, Response& out);
// A code point in hexadecimal that is a Unicode scalar value.
Option<char32_t> char_arg(Field f, Response& out);

// str.debug <text>: ok <the Debug form, quotes included>.
void str_debug(Args args, Response& out);
// str.escape_debug / str.escape_default / str.escape_unicode <text>: ok <escaped text>.
void str_escape_debug(Args args, Response& out);
void str_escape_default(Args args, Response& out);
void str_escape_unicode(Args args, Response& out);
// char.debug / char.escape_default / char.escape_unicode <code point>: ok <bytes>.
void char_debug(Args args, Response& out);
void char_escape_default(Args args, Response& out);
void char_escape_unicode(Args args, Response& out);
// char.printable / char.grapheme_extend <code point>: ok true|false.
void char_printable(Args args, Response& out);
void char_grapheme_extend(Args args, Response& out);
// bytes.debug <bytes> (byte string), osstr.debug <bytes> (OS string),
// bytes.escape_ascii <bytes>: ok <bytes>.
void bytes_debug(Args args, Response& out);
void osstr_debug(Args args, Response& out);
void bytes_escape_ascii(Args args, Response& out);

}  // namespace zelk::conform::escape
