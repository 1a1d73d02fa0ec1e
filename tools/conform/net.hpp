// Conformance operation of the address parser and printer: `ip.parse`.
#pragma once

#include "driver.hpp"

namespace zelk::conform::net {

// kind (v4, v6, any, sock, sock4 or sock6), text bytes -> the printed form
// of the parsed address, or the parse error's text.
void ip_parse(Args args, Response& out);

}  // namespace zelk::conform::net
