#pragma once

#include <optional>

namespace zr {

// The seconds Erase waits before it looks at the cart (ROM: then polls until blank).
inline constexpr int kRomEraseWaitSeconds = 40;
inline constexpr int kSramEraseWaitSeconds = 2;

// What a front end may bound in an erase.
struct EraseOptions {
    // A ROM still not blank this many seconds after the erase began (more
    // than kRomEraseWaitSeconds) fails, the log saying so; nullopt: Erase
    // polls until it is blank or Cancel comes (the window).
    std::optional<int> giveUpSeconds;
};
// The command line's bound: a cart erases in about 41 seconds, and a script
// has no Cancel button for one that never comes blank.
inline constexpr int kEraseGiveUpSeconds = 120;

}  // namespace zr
