#pragma once

#include "ops/operations.h"

namespace zr {

// Compares the cart with the chosen file and writes nothing: the ROM as Write
// fills it (the image repeated through RomWriteSpan; VerifySpan::Image: its
// first copy only), the SRAM over the file's length. It reads on to the end
// after a difference, to count the blocks that differ. Done in
// Phase::Finished when the two agree; Failed with verifyDiffer (the first
// byte that differs, the file's as written and the cart's as read, and the
// blocks that differ) when they do not, or with error alone when a block did
// not arrive or the file did not read; Cancelled on a Cancel. bytes counts
// the bytes compared.
OperationResult Verify(OperationFrame& frame, CartLink& link, VerifySpan span, ProgressListener* progress = nullptr);

}  // namespace zr
