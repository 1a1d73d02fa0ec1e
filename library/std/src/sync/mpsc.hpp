// The error values of channels; the channels themselves are generic and live
// with the compiled program.
#pragma once

#include "core/src/fmt/mod.hpp"
#include "core/src/prelude.hpp"

namespace zelk::std::sync::mpsc {

struct RecvError {
    static constexpr Str DISPLAY = "receiving on a closed channel";
};

enum class TryRecvError : u8 { Empty, Disconnected };
enum class RecvTimeoutError : u8 { Timeout, Disconnected };

// Every value other than `Empty` gets the closed-channel text, so a new enumerator needs its own
// branch here and in `fmt_debug`.
constexpr Str display(TryRecvError e) {
    return e == TryRecvError::Empty ? Str("receiving on an empty channel")
                                    : Str("receiving on a closed channel");
}
// Unlike the `TryRecvError` text, the one for `Disconnected` also says that the channel is empty.
constexpr Str display(RecvTimeoutError e) {
    return e == RecvTimeoutError::Timeout ? Str("timed out waiting on channel")
                                          : Str("channel is empty and sending half is closed");
}

// Fixed texts pad like any text; the Debug forms are the variant names.
inline core::fmt::Result fmt_display(const RecvError& e, core::fmt::Formatter& f) {
    // `pad` honours the requested width: at width 32 this 29-character text gets three fill
    // characters.
    return f.pad(e.DISPLAY);
}
inline core::fmt::Result fmt_debug(const RecvError&, core::fmt::Formatter& f) {
    // Written directly rather than through `pad`, so a requested width adds no fill.
    return f.write_str("RecvError");
}
inline core::fmt::Result fmt_display(const TryRecvError& e, core::fmt::Formatter& f) {
    return f.pad(display(e));
}
inline core::fmt::Result fmt_debug(const TryRecvError& e, core::fmt::Formatter& f) {
    return f.write_str(e == TryRecvError::Empty ? Str("Empty") : Str("Disconnected"));
}
inline core::fmt::Result fmt_display(const RecvTimeoutError& e, core::fmt::Formatter& f) {
    return f.pad(display(e));
}
inline core::fmt::Result fmt_debug(const RecvTimeoutError& e, core::fmt::Formatter& f) {
    // `Disconnected` prints exactly as it does for `TryRecvError`, so Debug output alone does not
    // tell the two types apart.
    return f.write_str(e == RecvTimeoutError::Timeout ? Str("Timeout") : Str("Disconnected"));
}

}  // namespace zelk::std::sync::mpsc
