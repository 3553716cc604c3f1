/*
 * Compares a cart's memory with an image file the user picks and reports how far the two agree.
 * Control runs one way: choose the file, connect the cart, open the image, read it through once,
 * compare, then log the verdict. Each step that cannot go on ends the operation early with its
 * outcome in the result, while the scope object returns the controls to idle.
 */
#include "ops/verify.h"

#include "ops/operation_support.h"

namespace zr {
namespace {

// The image read once through, as Write would send it, so that the check
// has the ROM's first copy and the SRAM's block sums; "" or the read's error.
std::string ReadThrough(ImageStream& image)
{
    for (std::size_t k = 0; image.HasBlock(k); ++k) {
        std::string error;
        if (!image.Block(k, &error))
            return error;
    }
    return {};
}

}  // namespace

OperationResult Verify(OperationFrame& frame, CartLink& link, VerifySpan span, ProgressListener* progress)
{
    OperationScope scope(frame);
    OperationResult result;

    const auto path = ChooseImageThenConnect(frame, link, kReadColour, result);
    if (!path)
        return result;

    result.phase = Phase::File;
    // The reference taken below points into what this object holds, so it must stay alive until
    // the comparison is over.
    const WriteImage opened = OpenWriteImage(*path, frame.GetMemoryKind());
    if (!opened.image)
        return Fail(frame, result, opened.error);
    ImageStream& image = *opened.image;
    if (const std::string error = ReadThrough(image); !error.empty())
        return Fail(frame, result, error);
    // An empty image has no byte that could differ, so it ends as a failure here instead of
    // reaching Done.
    if (image.Size() == 0)
        return Fail(frame, result, "Error: the file is empty; there is nothing to compare");
    result.imageFileLength = image.FileLength();
    result.imageSize = image.Size();
    result.imageCut = image.Cut();

    frame.LogLine("Verifying...");
    result.phase = Phase::Verify;
    const VerifyResult check =
        VerifyWrite(link, image, span, [&frame] { return frame.CancelRequested(); }, progress, VerifyStop::AtEnd);
    // Set before the branches below, since the cancel, difference and success lines all print it.
    result.bytes = static_cast<std::int64_t>(check.comparedBytes);
    // Tested first, so a partial comparison is reported neither as a failure nor as a match; the
    // phase stays Verify.
    if (check.cancelled) {
        frame.LogLine("Verify cancelled at " + Decimal(*result.bytes) + " bytes.");
        frame.LogLine("");
        result.outcome = Outcome::Cancelled;
        return result;
    }
    if (!check.transferOk)
        return Fail(frame, result, check.error);
    if (!check.matches) {
        const auto blocks = static_cast<std::int64_t>(check.differingBlocks);
        result.verifyDiffer = OperationResult::VerifyDiffer{check.firstDifference, check.expected, check.actual, blocks};
        // A first difference at 4779 with FF in the file and 00 on the cart reads "offset 4779
        // (0x0012AB): file 0xFF, cart 0x00".
        return Fail(frame, result,
                    "Error: the cart differs from the file in " + Decimal(blocks) + (blocks == 1 ? " block" : " blocks") +
                        " of " + Decimal(*result.bytes / static_cast<std::int64_t>(BlockSize)) +
                        "; the first difference is at offset " + Decimal(static_cast<std::int64_t>(check.firstDifference)) +
                        " (" + HexNumber(check.firstDifference, 6) + "): file " + HexNumber(check.expected, 2) +
                        ", cart " + HexNumber(check.actual, 2));
    }
    frame.LogLine("Verify size " + Decimal(*result.bytes) + " is done.");
    frame.SetProgressPosition(100);
    frame.LogLine("Time is " + frame.TimeText());
    frame.LogLine("");
    result.phase = Phase::Finished;
    result.outcome = Outcome::Done;
    return result;
}

}  // namespace zr
