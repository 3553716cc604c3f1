/*
 * Makes the extra lines of verbose output, as text for the caller to print: how the cart was
 * reached and how long the run took.
 */
#include "cli/report/verbose_lines.h"

#include <chrono>

#include "cli/diagnostics.h"
#include "cli/list_carts.h"
#include "core/time_text.h"

namespace zr {

std::vector<std::string> ConnectionLines(const CartLink& link, bool simulated)
{
    std::vector<std::string> lines;
    lines.push_back(simulated ? "port: the simulated cart" : "port: USB");
    // Only a cart that opened has a device to name.
    if (const std::string& path = link.DevicePath(); !path.empty() && link.PipeIn() != kInvalidPipe) {
        std::string line = "device: " + path;
        // A path that gives no USB location is shown bare, without the brackets.
        if (const auto where = UsbLocationOf(path))
            line += " (" + UsbLocationText(*where) + ")";
        lines.push_back(line);
    }
    return lines;
}

std::string TookLine(double seconds)
{
    // The cast cuts off fractions of a millisecond: 12.3456 s becomes 12345 ms.
    const auto ms = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
    return Diagnostic("took " + DurationText(ms));
}

}  // namespace zr
