/*
 * Checks how a bus number and port chain are read from the instance part of a device path, and how
 * ListLines prints them after the path.
 */
#include "cli/list_carts.h"

#include <gtest/gtest.h>

#include <string>

namespace zr {
namespace {

TEST(ListCarts, TheBusAndPortsComeFromTheInstanceOfThePath)
{
    const auto path = [](const std::string& instance) {
        return "\\\\?\\usb#vid_03eb&pid_0004#" + instance + "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    };
    struct Case {
        std::string instance;
        bool named;
        int bus;
        std::string ports;
    };
    // "3-1.4.2" gives bus 3 and ports "1.4.2"; an empty number, a stray dot or a trailing letter
    // gives no location at all.
    const Case cases[] = {
        {"1-2", true, 1, "2"},        {"3-1.4.2", true, 3, "1.4.2"}, {"12-7", true, 12, "7"},
        {"sim-1", false, 0, ""},      {"usb1", false, 0, ""},        {"1-", false, 0, ""},
        {"-2", false, 0, ""},         {"1-2..3", false, 0, ""},      {"1-2.", false, 0, ""},
        {"5&2a1b&0&2", false, 0, ""}, {"1-2x", false, 0, ""},
    };
    for (const Case& c : cases) {
        const auto where = UsbLocationOf(path(c.instance));
        ASSERT_EQ(where.has_value(), c.named) << c.instance;
        if (where) {
            EXPECT_EQ(where->bus, c.bus) << c.instance;
            EXPECT_EQ(where->ports, c.ports) << c.instance;
        }
    }
    EXPECT_FALSE(UsbLocationOf("no hashes at all"));
    // A path without a location is printed alone, with no tab after it.
    EXPECT_EQ(ListLines({path("1-2.3"), path("sim-1")}),
              path("1-2.3") + "\tbus 1 port 2.3\n" + path("sim-1") + "\n");
}

}  // namespace
}  // namespace zr
