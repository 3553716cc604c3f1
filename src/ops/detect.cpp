#include <algorithm>

#include "ops/operation_support.h"
#include "ops/operations.h"

namespace zr {

OperationResult Detect(OperationFrame& frame, CartLink& link, RandomGenerator& random)
{
    OperationScope scope(frame);
    OperationResult result;
    if (CancelledBeforeStart(frame, result))
        return result;

    result.phase = Phase::Connect;
    if (!link.ConnectCart())
        return NotFound(result, link);  // ConnectCart has logged it

    for (auto& byte : link.PacketBuffer)
        byte = static_cast<std::uint8_t>(random.RandomBelow(255));
    // The results are not examined: the echo comparison alone decides.
    link.SendPacket(CmdEchoWrite, link.PacketBuffer.data());
    link.ReceivePacket(CmdEchoRead, link.EchoBuffer.data());

    if (std::equal(link.PacketBuffer.begin(), link.PacketBuffer.end(), link.EchoBuffer.begin())) {
        frame.LogLine("ZR USB FLASH Cart is present!");
        result.phase = Phase::Title;
        result.title = link.ReadCartTitle();
        frame.SetTitleLabel(*result.title);
        result.outcome = Outcome::Done;
        result.phase = Phase::Finished;
    } else {
        frame.LogLine("ZR USB FLASH Cart is not found!");
        result.outcome = Outcome::NotFound;
    }
    frame.LogLine("");
    return result;
}

}  // namespace zr
