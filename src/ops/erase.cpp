#include <algorithm>

#include "ops/operation_support.h"
#include "ops/operations.h"

namespace zr {

namespace {

constexpr std::uint8_t kErased = 0xFF;

// The erase's fixed wait, a second at a time; false when a Cancel cut it short.
bool WaitSeconds(OperationFrame& frame, ProgressListener* progress, int waitCount)
{
    for (int i = 0; i < waitCount; ++i) {
        if (frame.CancelRequested())
            return false;
        frame.PauseOneSecond();
        if (progress)
            progress->OnProgress(Phase::EraseWait, i + 1, waitCount);
        frame.SetProgressPosition(i * 100 / waitCount);
        frame.ProcessMessages();
    }
    return true;
}

// Looks at the ROM once a second until it is blank. Only a block that really
// came counts: a failed read would leave an older block in the buffer, whose
// 0xFF bytes prove nothing. *cancelled tells a Cancel; false when the cart did not answer.
bool PollUntilBlank(OperationFrame& frame, CartLink& link, ProgressListener* progress, std::int64_t seconds,
                    bool* cancelled)
{
    for (;;) {
        if (frame.CancelRequested()) {
            *cancelled = true;
            return true;
        }
        frame.PauseOneSecond();
        if (progress)
            progress->OnProgress(Phase::BlankCheck, ++seconds, 0);
        if (!link.SetCartAddress(0).Moved(PacketSize) ||
            !link.ReceiveBlock(CmdReadRom, link.BlockBuffer.data()).Moved(BlockSize))
            return false;
        const bool blank =
            std::find(link.BlockBuffer.begin(), link.BlockBuffer.end(), kErased) != link.BlockBuffer.end();
        frame.ProcessMessages();
        if (blank)
            return true;
    }
}

}  // namespace

OperationResult Erase(OperationFrame& frame, CartLink& link, ProgressListener* progress)
{
    OperationScope scope(frame);
    OperationResult result;
    if (CancelledBeforeStart(frame, result))
        return result;

    result.phase = Phase::Connect;
    if (!link.ConnectCart())
        return NotFound(result, link);
    frame.LogLine("Erasing...");
    frame.SetProgressPosition(0);
    frame.SetProgressColour(kEraseColour);

    link.PacketBuffer.fill(0);
    const bool rom = frame.GetMemoryKind() == MemoryKind::Rom;
    const int waitCount = rom ? kRomEraseWaitSeconds : kSramEraseWaitSeconds;
    if (!link.SendPacket(rom ? CmdEraseRom : CmdEraseSram, link.PacketBuffer.data()).Moved(PacketSize))
        return Fail(frame, result, "Error: the erase command did not go out to the cart");

    result.phase = Phase::EraseWait;
    bool cancelled = !WaitSeconds(frame, progress, waitCount);
    if (rom && !cancelled) {
        result.phase = Phase::BlankCheck;
        if (!PollUntilBlank(frame, link, progress, waitCount, &cancelled))
            return Fail(frame, result, "Error: the cart did not answer the blank check; the erase may not be finished");
    }

    frame.SetProgressPosition(100);
    frame.LogLine("Erasing is done.");
    frame.LogLine("");
    if (!cancelled)
        result.phase = Phase::Finished;
    result.outcome = cancelled ? Outcome::Cancelled : Outcome::Done;
    return result;
}

}  // namespace zr
