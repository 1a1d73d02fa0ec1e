/*
 * Answers requests from standard input, one output line for each, until the input ends or a read
 * or write fails. A line is split at its tabs into an operation name and fields; the name is
 * looked up in a constant table, the number of fields is checked, and the handler found there
 * writes its answer through a `Response`. That object and the main loop share one buffered
 * `Writer`, and the loop alone adds the newline that ends a response. The buffer must therefore be
 * flushed before the final check for write errors, which decides the exit status.
 */
#include "driver.hpp"

#include <string.h>

#include "escape.hpp"
#include "fmt.hpp"
#include "hex.hpp"
#include "net.hpp"
#include "num_ops.hpp"
#include "path.hpp"
#include "std/src/sys/stdio/unix.hpp"
#include "symbols.hpp"
#include "text.hpp"
#include "utf.hpp"

namespace zelk::conform {

namespace {

// One entry per operation, `{name, arity, handler}`. `__extension__` allows the
// table to be empty.
__extension__ constexpr Operation OPERATIONS[] = {
    {"int.fmt", 3, fmt::int_fmt},
    {"fmt.pad", 2, fmt::fmt_pad},
    {"utf8.validate", 1, utf::utf8_validate},
    {"utf8.lossy", 1, utf::utf8_lossy},
    {"utf16.decode", 2, utf::utf16_decode},
    {"utf16.lossy", 2, utf::utf16_lossy},
    {"int.parse", 3, num::int_parse},
    {"float.parse", 2, num::float_parse},
    {"float.fmt", 3, num::float_fmt},
    {"str.debug", 1, escape::str_debug},
    {"str.escape_debug", 1, escape::str_escape_debug},
    {"str.escape_default", 1, escape::str_escape_default},
    {"str.escape_unicode", 1, escape::str_escape_unicode},
    {"char.debug", 1, escape::char_debug},
    {"char.escape_default", 1, escape::char_escape_default},
    {"char.escape_unicode", 1, escape::char_escape_unicode},
    {"char.printable", 1, escape::char_printable},
    {"char.grapheme_extend", 1, escape::char_grapheme_extend},
    {"bytes.debug", 1, escape::bytes_debug},
    {"osstr.debug", 1, escape::osstr_debug},
    {"bytes.escape_ascii", 1, escape::bytes_escape_ascii},
    {"ip.parse", 2, net::ip_parse},
    {"char.props", 1, text_ops::char_props},
    {"char.lower", 1, text_ops::char_lower},
    {"char.upper", 1, text_ops::char_upper},
    {"char.title", 1, text_ops::char_title},
    {"str.lower", 1, text_ops::str_lower},
    {"str.upper", 1, text_ops::str_upper},
    {"str.find", 2, text_ops::str_find},
    {"str.rfind", 2, text_ops::str_rfind},
    {"path.components", 1, path::components},
    {"path.parent", 1, path::parent},
    {"path.file_name", 1, path::file_name},
    {"path.file_stem", 1, path::file_stem},
    {"path.extension", 1, path::extension},
    {"path.join", 2, path::join},
    {"path.normalize", 1, path::normalize},
    {"demangle", 1, symbols::demangle},
    {"symbolize", 2, symbols::symbolize},
};

// `respond` stores fields in an array of MAX_ARITY, so a larger arity in the table would let it
// write past the end. Checking at compile time stops such an entry from building.
consteval bool arities_fit() {
    for (const Operation& op : OPERATIONS)
        if (op.arity > MAX_ARITY) return false;
    return true;
}
static_assert(arities_fit(), "raise MAX_ARITY");

const Operation* find(Str name) {
    for (const Operation& op : OPERATIONS)
        if (op.name == name) return &op;
    return nullptr;
}

// The end of the field that starts at `from`: the next tab or the line's end.
usize field_end(Slice<u8> line, usize from) {
    // `from` may equal the line's length, as after a trailing tab; the search then covers no bytes
    // and the field is empty. A larger `from` would make the length wrap around.
    auto* tab = static_cast<const u8*>(::memchr(line.ptr + from, '\t', line.len - from));
    return tab != nullptr ? static_cast<usize>(tab - line.ptr) : line.len;
}

}  // namespace

void Response::hex_field(Slice<const u8> bytes) {
    out_.put('\t');
    // Each byte becomes two digits, so half the writer's capacity is the most that fits in one
    // reservation. Longer input goes out in several chunks.
    constexpr usize CHUNK = Writer::CAPACITY / 2;
    while (!bytes.is_empty()) {
        usize n = bytes.len < CHUNK ? bytes.len : CHUNK;
        hex::encode({bytes.ptr, n}, out_.reserve(2 * n));
        out_.commit(2 * n);
        bytes.ptr += n;
        bytes.len -= n;
    }
}

void respond(Slice<u8> line, Response& out) {
    // An empty line skips the search, so its pointer isn't handed to memchr.
    usize pos = line.is_empty() ? 0 : field_end(line, 0);
    Str name(line.ptr, pos);
    if (name.is_empty()) return out.bad(reason::MISSING_OPERATION);
    const Operation* op = find(name);
    if (op == nullptr) return out.bad(reason::UNKNOWN_OPERATION);

    Field fields[MAX_ARITY];
    usize count = 0;
    // `pos` is at a tab or at the line's end.
    while (pos < line.len) {
        // Testing before storing keeps `count` within the arity, and so within the array.
        if (count == op->arity) return out.bad(reason::WRONG_ARGUMENT_COUNT);
        // For "fmt.pad", tab, "{}", tab, `pos` starts at 7. The first field spans 8 to 10, then
        // `pos` is 10 and the second field is empty, ending at 11, the line's length. A trailing
        // tab thus counts as an argument.
        usize end = field_end(line, pos + 1);
        fields[count++] = Field{line.ptr + pos + 1, end - (pos + 1)};
        pos = end;
    }
    if (count != op->arity) return out.bad(reason::WRONG_ARGUMENT_COUNT);
    op->run(Args{fields, count}, out);
}

i32 run() {
    using std::sys::stdio::unix::Stderr;
    LineReader in;
    Writer out;
    Response response(out);
    while (!out.failed()) {
        Option<Slice<u8>> line = in.next_line();
        // None stands for the end of input as well as a failed read; `in.failed()` tells them
        // apart below.
        if (line.is_none()) break;
        respond(*line, response);
        out.put('\n');
    }
    // Buffered answers may reach standard output only here, so a write error can first show at
    // this point. Answers given before a read error are sent too.
    out.flush();
    if (in.failed()) Stderr::write_all("zelk-conform: cannot read standard input\n");
    if (out.failed()) Stderr::write_all("zelk-conform: cannot write standard output\n");
    return in.failed() || out.failed() ? 1 : 0;
}

}  // namespace zelk::conform
