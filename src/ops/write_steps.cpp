/*
 * Strings the steps around a write together: an optional erase before it and a read-back after it.
 * The image is opened once, and that same object goes to Write, which hands it on in its result
 * for the check to compare with. A Cancel is looked for between the steps as well as inside the
 * read-back, so each step starts only if the one before it allows it.
 */
#include "ops/write_steps.h"

#include "ops/operation_support.h"

namespace zr {

OperationResult EraseThenWrite(OperationFrame& frame, CartLink& link, ProgressListener* progress,
                               const std::function<void(const OperationResult& erase)>& erased,
                               const EraseOptions& eraseOptions)
{
    const auto path = frame.ChooseOpenFile();
    if (!path) {
        OperationResult none;
        none.outcome = Outcome::NothingChosen;
        return none;
    }
    // Nothing is erased for an image that cannot be written: Write then
    // reports the file's fault as it does without the erase.
    WriteImage image = OpenWriteImage(*path, frame.GetMemoryKind());
    if (image.image) {
        OperationResult erase = Erase(frame, link, progress, eraseOptions);
        if (erase.outcome == Outcome::Done && frame.CancelRequested())
            erase.outcome = Outcome::Cancelled;
        // Called after the outcome is adjusted, so the callback sees what the caller would get,
        // for a failed or cancelled erase too.
        if (erased)
            erased(erase);
        if (erase.outcome != Outcome::Done)
            return erase;
    }
    // Also reached with no image: Write then fails with the error kept in this object.
    return Write(frame, link, progress, &image);
}

bool MayStillBeErasing(const OperationResult& erase, MemoryKind memory)
{
    // Phase::Finished marks a Cancel that came after the erase had completed, so that case gives
    // false.
    return erase.outcome == Outcome::Cancelled && erase.phase != Phase::Finished && memory == MemoryKind::Rom;
}

OperationResult VerifyAfterWrite(OperationFrame& frame, CartLink& link, const OperationResult& written,
                                 VerifySpan span, bool erasedFirst, ProgressListener* progress,
                                 const std::function<void()>& starting)
{
    OperationResult result;
    if (!written.image) {
        result.error = "failed: no image was sent";
        return result;
    }
    // Set ahead for both cancelled returns below; the other paths overwrite the error.
    result.outcome = Outcome::Cancelled;
    result.error = "not done, cancelled";
    if (frame.CancelRequested())
        return result;
    if (starting)
        starting();
    result.phase = Phase::Verify;
    const ImageStream& image = *written.image;
    const VerifyResult check = VerifyWrite(link, image, span, [&frame] { return frame.CancelRequested(); }, progress);
    if (!check.cancelled && check.transferOk && check.matches) {
        result.outcome = Outcome::Done;
        result.phase = Phase::Finished;
        result.error.clear();
        return result;
    }
    // A Cancel during the check counts, whatever else stopped it.
    result.outcome = frame.CancelRequested() ? Outcome::Cancelled : Outcome::Failed;
    if (check.cancelled)
        return result;
    if (!check.transferOk) {
        result.error = "failed: " + check.error;
        return result;
    }
    // Only this byte decides notErased: written 0xF0 and read 0x70 leaves 0x80, so it is set;
    // written 0x70 and read 0xF0 leaves 0.
    result.verifyDiffer = OperationResult::VerifyDiffer{check.firstDifference, check.expected, check.actual};
    result.error = "first difference at offset " + std::to_string(check.firstDifference) + " (" +
                   HexNumber(check.firstDifference, 6) + "): written " + HexNumber(check.expected, 2) + ", read " +
                   HexNumber(check.actual, 2);
    // Flash programming only clears bits: a 0 where the image has a 1 was
    // there before the write.
    result.notErased = image.Kind() == MemoryKind::Rom && !erasedFirst && (check.expected & ~check.actual) != 0;
    return result;
}

}  // namespace zr
