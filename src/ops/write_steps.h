#pragma once

#include <functional>
#include <string_view>

#include "ops/operations.h"

namespace zr {

// What goes with a write besides the blocks: the erase before it and the
// check after it. The window writes without them; any front end may ask.

// Erase first, then Write: the image is opened and checked before anything
// is erased (an image that cannot be written is then reported by Write, as
// without the erase), and nothing is written after an erase that did not
// finish: the erase's result is returned instead. A Cancel that comes after
// the erase's last look at the cart still stops the write: the erase is then
// Cancelled in Phase::Finished. erased, when given, is told of the erase
// before the write begins.
OperationResult EraseThenWrite(OperationFrame& frame, CartLink& link, ProgressListener* progress = nullptr,
                               const std::function<void(const OperationResult& erase)>& erased = {},
                               const EraseOptions& eraseOptions = {});

// An erase of the ROM that a Cancel cut short: the flash goes on erasing on
// its own and ignores a write sent meanwhile.
bool MayStillBeErasing(const OperationResult& erase, MemoryKind memory);

// Why a check's first difference shows a ROM that was not erased before the write.
inline constexpr std::string_view kNotErasedText =
    "the ROM was not erased: it holds 0 bits where the image has 1 (flash only clears bits)";

// The check after a Write that is Done: reads back what written's image sent
// (its span) and compares. A Cancel already asked for (one during the last
// block) asks for no check: Cancelled in Phase::Start, nothing read. Else
// starting, when given, is told just before the read-back. Done in
// Phase::Finished when it matches; otherwise Cancelled (a Cancel came) or
// Failed, error saying why ("not done, cancelled", "failed: ...", "first
// difference at offset ..."), verifyDiffer the first byte that differs and
// notErased whether that byte holds 0 bits where the image has 1 in a ROM not
// erased first (erasedFirst false).
OperationResult VerifyAfterWrite(OperationFrame& frame, CartLink& link, const OperationResult& written,
                                 VerifySpan span, bool erasedFirst, ProgressListener* progress = nullptr,
                                 const std::function<void()>& starting = {});

}  // namespace zr
