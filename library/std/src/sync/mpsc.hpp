// The error values of channels; the channels themselves are generic and live
// with the compiled program.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::std::sync::mpsc {

struct RecvError {
    static constexpr Str DISPLAY = "receiving on a closed channel";
};

enum class TryRecvError : u8 { Empty, Disconnected };
enum class RecvTimeoutError : u8 { Timeout, Disconnected };

constexpr Str display(TryRecvError e) {
    return e == TryRecvError::Empty ? Str("receiving on an empty channel")
                                    : Str("receiving on a closed channel");
}
constexpr Str display(RecvTimeoutError e) {
    return e == RecvTimeoutError::Timeout ? Str("timed out waiting on channel")
                                          : Str("channel is empty and sending half is closed");
}

}  // namespace zelk::std::sync::mpsc
