#include <array>

#include "ops/operation_support.h"
#include "ops/operations.h"

namespace zr {

OperationResult Detect(OperationFrame& frame, CartLink& link, RandomGenerator& random)
{
    OperationScope scope(frame);
    OperationResult result;

    result.phase = Phase::Connect;
    if (!link.ConnectCart())
        return NotFound(result, link);  // ConnectCart has logged it

    std::array<std::uint8_t, PacketSize> pattern;
    for (auto& byte : pattern)
        byte = static_cast<std::uint8_t>(random.RandomBelow(255));
    // The results are not examined: the echo comparison alone decides.
    if (link.CheckEcho(pattern).same) {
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
