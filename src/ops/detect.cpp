#include <algorithm>

#include "ops/operation_support.h"
#include "ops/operations.h"

namespace zr {

Outcome Detect(OperationFrame& frame, CartLink& link, RandomGenerator& random)
{
    OperationScope scope(frame);

    if (!link.ConnectCart())
        return Outcome::NotFound;  // ConnectCart has logged it

    for (auto& byte : link.PacketBuffer)
        byte = static_cast<std::uint8_t>(random.RandomBelow(255));
    // The results are not examined: the echo comparison alone decides.
    link.SendPacket(CmdEchoWrite, link.PacketBuffer.data());
    link.ReceivePacket(CmdEchoRead, link.EchoBuffer.data());

    Outcome outcome;
    if (std::equal(link.PacketBuffer.begin(), link.PacketBuffer.end(), link.EchoBuffer.begin())) {
        frame.LogLine("ZR USB FLASH Cart is present!");
        frame.SetTitleLabel(link.ReadCartTitle());
        outcome = Outcome::Done;
    } else {
        frame.LogLine("ZR USB FLASH Cart is not found!");
        outcome = Outcome::NotFound;
    }
    frame.LogLine("");
    return outcome;
}

}  // namespace zr
