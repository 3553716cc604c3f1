#include <algorithm>

#include "core/checksum.h"
#include "ops/operation_support.h"
#include "ops/operations.h"

namespace zr {

namespace {

// RomWriteSpan / 100, the fraction dropped.
constexpr std::int64_t kRomProgressDivisor = 83886;

// Sends the image block by block from the start address on, until its end
// or a Cancel; the sums of the image bytes sent, each once. *cancelled tells a
// Cancel; the result is Failed when a block could not be read or sent.
bool SendImage(OperationFrame& frame, CartLink& link, ProgressListener* progress, ImageStream& image,
               OperationResult& result, bool* cancelled)
{
    // Each block is read from the file just before it goes out, so the first
    // leaves at once and the rest are read while the link works.
    const MemoryKind kind = image.Kind();
    const std::uint8_t command = kind == MemoryKind::Rom ? CmdWriteRom : CmdWriteSram;
    const auto size = static_cast<std::int64_t>(image.ExpectedSize());
    const std::int64_t total = kind == MemoryKind::Rom ? static_cast<std::int64_t>(RomWriteSpan) : size;
    // An SRAM image under 100 bytes has a single block, shown at 0.
    const std::int64_t divisor = kind == MemoryKind::Rom ? kRomProgressDivisor : size / 100;
    ByteCountText status;
    Checksums sums;
    std::int64_t number = 0;
    for (std::size_t k = 0; image.HasBlock(k); ++k) {
        if (frame.CancelRequested()) {
            *cancelled = true;
            break;
        }
        frame.SetProgressPosition(divisor == 0 ? 0 : static_cast<int>(number / divisor));
        frame.SetStatusText(status.Of(number));
        if (progress)
            progress->OnProgress(Phase::Transfer, number, total);
        frame.ProcessMessages();
        std::string readError;
        const std::uint8_t* block = image.Block(k, &readError);
        if (!block) {
            if (readError.empty())
                break;
            frame.SetStatusText("");
            Fail(frame, result, readError);
            return false;
        }
        if (!link.SendBlock(command, block).Moved(BlockSize)) {
            frame.SetStatusText("");
            Fail(frame, result,
                 "Error: a block did not go out to the cart; the write stopped at " + Decimal(number) + " bytes");
            return false;
        }
        // Each image byte once: the ROM's later blocks repeat the image.
        if (const std::size_t at = k * BlockSize; at < image.Size())
            sums.Update(block, std::min<std::size_t>(BlockSize, image.Size() - at));
        number += BlockSize;
        result.bytes = number;
    }
    result.digests = sums.Result();
    return true;
}

}  // namespace

OperationResult Write(OperationFrame& frame, CartLink& link, ProgressListener* progress, WriteImage* loaded)
{
    OperationScope scope(frame);
    OperationResult result;
    const auto path = ChooseImageThenConnect(frame, link, kWriteColour, result);
    if (!path)
        return result;

    result.phase = Phase::File;
    WriteImage own;
    if (!loaded) {
        own = OpenWriteImage(*path, frame.GetMemoryKind());
        loaded = &own;
    }
    if (!loaded->image)
        return Fail(frame, result, loaded->error);
    ImageStream& image = *loaded->image;
    result.imageFileLength = image.FileLength();
    result.imageSize = image.ExpectedSize();
    result.imageCut = image.Cut();

    frame.LogLine("Writing...");
    result.phase = Phase::Transfer;
    result.bytes = 0;
    if (!link.SetCartAddress(0).Moved(PacketSize))
        return Fail(frame, result, "Error: the cart did not take the start address; the write stopped at 0 bytes");
    bool cancelled = false;
    if (!SendImage(frame, link, progress, image, result, &cancelled))
        return result;
    result.imageSize = image.Size();
    result.imageCut = image.Cut();

    frame.LogLine("Write size " + Decimal(result.bytes.value_or(0)) + " is done.");
    frame.SetStatusText("");
    frame.SetProgressPosition(100);
    frame.LogLine("Time is " + frame.TimeText());
    frame.LogLine("");
    result.image = loaded->image;
    if (!cancelled)
        result.phase = Phase::Finished;
    result.outcome = cancelled ? Outcome::Cancelled : Outcome::Done;
    return result;
}

}  // namespace zr
