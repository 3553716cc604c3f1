#pragma once

#include "core/random.h"
#include "link/cart_link.h"
#include "ops/dump_file.h"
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
// Read writes the dump as mode says (the window in place, the command line
// through a file that replaces the old one only when the dump is whole).
OperationResult Read(OperationFrame& frame, CartLink& link, ProgressListener* progress = nullptr,
                     DumpMode mode = DumpMode::InPlace);
// Write opens the chosen file after the cart answers, unless the caller has
// opened it already (to check it before an erase); it reads the image from
// there as it sends it.
OperationResult Write(OperationFrame& frame, CartLink& link, ProgressListener* progress = nullptr,
                      WriteImage* loaded = nullptr);
OperationResult Erase(OperationFrame& frame, CartLink& link, ProgressListener* progress = nullptr);

// The seconds Erase waits before it looks at the cart (ROM: then polls until blank).
inline constexpr int kRomEraseWaitSeconds = 40;
inline constexpr int kSramEraseWaitSeconds = 2;

}  // namespace zr
