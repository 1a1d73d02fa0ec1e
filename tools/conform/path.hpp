// Operations on paths: bytes in, bytes out, in hexadecimal. A result that
// does not exist is the field `none`; a list is one field per item.
#pragma once

#include "driver.hpp"

namespace zelk::conform::path {

// path.components <path>: ok, then each component's text ("/" for the root,
// "." and ".." as such).
void components(Args args, Response& out);
// path.parent / path.file_name / path.file_stem / path.extension <path>:
// ok <bytes> or ok none.
void parent(Args args, Response& out);
void file_name(Args args, Response& out);
void file_stem(Args args, Response& out);
void extension(Args args, Response& out);
// path.join <path> <path>: ok <bytes>.
void join(Args args, Response& out);
// path.normalize <path>: ok <bytes>, or err and the NormalizeError text.
void normalize(Args args, Response& out);

}  // namespace zelk::conform::path
