#include <algorithm>

#include "ops/operation_support.h"
#include "ops/operations.h"

namespace zr {

namespace {

constexpr std::uint8_t kErased = 0xFF;

}  // namespace

Outcome Erase(OperationFrame& frame, CartLink& link)
{
    OperationScope scope(frame);

    if (!link.ConnectCart())
        return Outcome::NotFound;
    frame.LogLine("Erasing...");
    frame.SetProgressPosition(0);
    frame.SetProgressColour(kEraseColour);

    link.PacketBuffer.fill(0);
    const bool rom = frame.GetMemoryKind() == MemoryKind::Rom;
    const int waitCount = rom ? kRomEraseWaitSeconds : kSramEraseWaitSeconds;
    if (!link.SendPacket(rom ? CmdEraseRom : CmdEraseSram, link.PacketBuffer.data()).Moved(PacketSize))
        return Fail(frame, "Error: the erase command did not go out to the cart");

    bool cancelled = false;
    for (int i = 0; i < waitCount; ++i) {
        if (frame.CancelRequested()) {
            cancelled = true;
            break;
        }
        frame.PauseOneSecond();
        frame.SetProgressPosition(i * 100 / waitCount);
        frame.ProcessMessages();
    }

    // Only a block that really came counts: a failed read would leave an
    // older block in the buffer, whose 0xFF bytes prove nothing.
    bool polling = rom && !cancelled;
    while (polling) {
        if (frame.CancelRequested()) {
            cancelled = true;
            break;
        }
        frame.PauseOneSecond();
        if (!link.SetCartAddress(0).Moved(PacketSize) ||
            !link.ReceiveBlock(CmdReadRom, link.BlockBuffer.data()).Moved(BlockSize))
            return Fail(frame, "Error: the cart did not answer the blank check; the erase may not be finished");
        if (std::find(link.BlockBuffer.begin(), link.BlockBuffer.end(), kErased) != link.BlockBuffer.end())
            polling = false;
        frame.ProcessMessages();
    }

    frame.SetProgressPosition(100);
    frame.LogLine("Erasing is done.");
    frame.LogLine("");
    return cancelled ? Outcome::Cancelled : Outcome::Done;
}

}  // namespace zr
