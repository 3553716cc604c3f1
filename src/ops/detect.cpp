/*
 * Finds out whether a cart answers, and names the cart in use when several are attached. Detect
 * connects, sends a random packet to be echoed, and reads the title only after the echo matched.
 */
#include <array>

#include "link/interface_path.h"
#include "ops/operation_support.h"
#include "ops/operations.h"

namespace zr {

OperationResult Detect(OperationFrame& frame, CartLink& link, RandomGenerator& random)
{
    OperationScope scope(frame);
    OperationResult result;
    if (CancelledBeforeStart(frame, result))
        return result;

    // Set before the step it names, so an early return shows how far the run got; a failed echo
    // also leaves it at Connect.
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

std::string CartInUseLine(UsbPort& port)
{
    const std::vector<std::string> used = ListCartPaths(port);
    std::size_t attached = 0;
    // Counted over all attached devices, since a port for one chosen cart lists just that one:
    // used then holds 1 path while attached is 2.
    for (const std::string& path : port.ListAttachedPaths())
        attached += path.find(kMatchText) != std::string::npos ? 1 : 0;
    if (attached < 2 || used.empty())
        return {};
    return "Using cart at " + CartLocationText(used.front()) + " (" + std::to_string(attached) + " attached)";
}

}  // namespace zr
