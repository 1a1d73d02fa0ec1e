// Operations on text: UTF-8 validation and lossy conversion, UTF-16 decoding.
#pragma once

#include "driver.hpp"

namespace zelk::conform::utf {

// utf8.validate <bytes>: ok, or err <valid_up_to> <error_len or none>.
void utf8_validate(Args args, Response& out);
// utf8.lossy <bytes>: ok <bytes with each invalid sequence as U+FFFD>.
void utf8_lossy(Args args, Response& out);
// utf16.decode <le|be> <bytes>: ok <UTF-8 bytes>, or err <error text>.
void utf16_decode(Args args, Response& out);
// utf16.lossy <le|be> <bytes>: ok <UTF-8 bytes>.
void utf16_lossy(Args args, Response& out);

}  // namespace zelk::conform::utf
