#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/random.h"
#include "link/cart_link.h"
#include "ops/dump_file.h"
#include "ops/erase_options.h"
#include "ops/image.h"
#include "ops/operation_frame.h"
#include "ops/operation_result.h"

namespace zr {

// Each operation runs start to end inside the call, from SetControlsBusy to
// SetControlsIdle on every path, and returns what it did. Read throws
// ConversionError (core/text_to_int.h) for a size text that is not a number,
// after the window is idle again. progress, when given, is told how the
// transfer or the erase goes on.
OperationResult Detect(OperationFrame& frame, CartLink& link, RandomGenerator& random);

// "Using cart at bus 1 port 2 (2 attached)": the cart the link takes on port
// (the first listed, or the one --device chose), said when more than one cart
// is attached; "" when at most one is, or the chosen one is not.
std::string CartInUseLine(UsbPort& port);
// What a read does besides the dump the window makes.
struct ReadOptions {
    // Keep only the game: the dump cut to its game size (core/game_size.h)
    // before it takes its name; the result's keptBytes says how much.
    bool gameOnly = false;
    // Read the memory a second time and compare. Two reads that differ fail,
    // and keep the first as NAME.part and the second as NAME.2.part.
    bool twice = false;
    // When given, gets the bytes of the dump as kept (empty when it did not finish).
    std::vector<std::uint8_t>* bytes = nullptr;
    // gameOnly: how many of the bytes read are the game (a list may name
    // its size); when not given, the smallest power of two they repeat
    // (core/game_size.h).
    std::function<std::size_t(std::span<const std::uint8_t>)> gameSize;
};

// Read writes the dump as mode says (the window in place, the command line
// through a file that takes its name only when the dump is whole).
OperationResult Read(OperationFrame& frame, CartLink& link, ProgressListener* progress = nullptr,
                     DumpMode mode = DumpMode::InPlace, const ReadOptions& options = {});
// Write opens the chosen file after the cart answers, unless the caller has
// opened it already (to check it before an erase); it reads the image from
// there as it sends it.
OperationResult Write(OperationFrame& frame, CartLink& link, ProgressListener* progress = nullptr,
                      WriteImage* loaded = nullptr);
OperationResult Erase(OperationFrame& frame, CartLink& link, ProgressListener* progress = nullptr,
                      const EraseOptions& options = {});

}  // namespace zr
