// The request loop of the conformance driver and the table of its operations.
//
// A request is one line: an operation name, then its arguments, each after a
// tab. Every request gets exactly one response line, in order: `ok` or `err`
// followed by tab-separated results, or `bad` and a fixed reason for a request
// the driver cannot run.
#pragma once

#include "core/src/prelude.hpp"
#include "io.hpp"

namespace zelk::conform {

// The reasons of `bad` responses. Fixed texts, never echoes of the input, so
// that a response can never break the line framing.
namespace reason {
inline constexpr Str MISSING_OPERATION = "missing operation";
inline constexpr Str UNKNOWN_OPERATION = "unknown operation";
inline constexpr Str WRONG_ARGUMENT_COUNT = "wrong number of arguments";
inline constexpr Str INVALID_HEX = "invalid hex";
}  // namespace reason

// One argument: the bytes between two tabs, inside the line buffer. Handlers
// may rewrite them (hex::decode_in_place does).
using Field = Slice<u8>;
using Args = Slice<Field>;

inline Str text(Field f) { return Str(f.ptr, f.len); }

// What a handler writes. It calls exactly one of `ok`, `err` or `bad` first,
// then adds results; the driver ends the line.
class Response {
public:
    explicit Response(Writer& out) : out_(out) {}

    void ok() { out_.write("ok"); }
    void err() { out_.write("err"); }
    void bad(Str why) {
        out_.write("bad\t");
        out_.write(why);
    }
    // A result that holds no tab and no newline: a fixed text or a number.
    void field(Str s) {
        out_.put('\t');
        out_.write(s);
    }
    // A result of arbitrary bytes, in lowercase hexadecimal.
    void hex_field(Slice<const u8> bytes);

private:
    Writer& out_;
};

using Handler = void (*)(Args args, Response& out);

struct Operation {
    Str name;
    usize arity;  // the driver answers any other argument count with `bad`
    Handler run;
};

inline constexpr usize MAX_ARITY = 8;

// Answers one request line.
void respond(Slice<u8> line, Response& out);

// Answers every line of standard input; the process's exit code: 0 at the end
// of input, 1 when standard input or output failed.
i32 run();

}  // namespace zelk::conform
