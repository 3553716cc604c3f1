/*
 * Joins the paths in the order given; a path without a USB location gets no tab, and no paths give
 * an empty string.
 */
#include "cli/list_carts.h"

namespace zr {

std::string ListLines(const std::vector<std::string>& carts)
{
    std::string text;
    for (const auto& path : carts) {
        text += path;
        if (const auto where = UsbLocationOf(path))
            text += "\t" + UsbLocationText(*where);
        text += '\n';
    }
    return text;
}

}  // namespace zr
