#include <algorithm>
#include <optional>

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

enum class Poll { Blank, Cancelled, NoAnswer, GaveUp };

// Looks at the ROM once a second until it is blank, or until giveUpSeconds
// have gone by since the erase began. Only a block that really came counts:
// a failed read would leave an older block in the buffer, whose 0xFF bytes
// prove nothing.
Poll PollUntilBlank(OperationFrame& frame, CartLink& link, ProgressListener* progress, std::int64_t seconds,
                    std::optional<int> giveUpSeconds)
{
    for (;;) {
        if (frame.CancelRequested())
            return Poll::Cancelled;
        if (giveUpSeconds && seconds >= *giveUpSeconds)
            return Poll::GaveUp;
        frame.PauseOneSecond();
        ++seconds;
        if (progress)
            progress->OnProgress(Phase::BlankCheck, seconds, 0);
        if (!link.SetCartAddress(0).Moved(PacketSize) ||
            !link.ReceiveBlock(CmdReadRom).Moved(BlockSize))
            return Poll::NoAnswer;
        const bool blank =
            std::find(link.Block().begin(), link.Block().end(), kErased) != link.Block().end();
        frame.ProcessMessages();
        if (blank)
            return Poll::Blank;
    }
}

}  // namespace

OperationResult Erase(OperationFrame& frame, CartLink& link, ProgressListener* progress, const EraseOptions& options)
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

    const bool rom = frame.GetMemoryKind() == MemoryKind::Rom;
    const int waitCount = rom ? kRomEraseWaitSeconds : kSramEraseWaitSeconds;
    if (!link.StartErase(rom ? CmdEraseRom : CmdEraseSram).Moved(PacketSize))
        return Fail(frame, result, "Error: the erase command did not go out to the cart");

    result.phase = Phase::EraseWait;
    bool cancelled = !WaitSeconds(frame, progress, waitCount);
    if (rom && !cancelled) {
        result.phase = Phase::BlankCheck;
        switch (PollUntilBlank(frame, link, progress, waitCount, options.giveUpSeconds)) {
        case Poll::Cancelled:
            cancelled = true;
            break;
        case Poll::NoAnswer:
            return Fail(frame, result, "Error: the cart did not answer the blank check; the erase may not be finished");
        case Poll::GaveUp:
            return Fail(frame, result,
                        "Error: the ROM is still not blank " + Decimal(*options.giveUpSeconds) +
                            " seconds after the erase began; given up, the erase may not be finished");
        case Poll::Blank:
            break;
        }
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
