/*
 * Checks how a USB device's place is turned into text and back. A bus number and its chain of
 * ports become an instance text, that text becomes one field of a Windows-style interface path,
 * and a path yields the location again if its instance names a port. The expected strings are
 * written out in full, so a change in case, padding or separators shows up here.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link/interface_path.h"

namespace zr {
namespace {

struct InstanceCase {
    std::uint8_t bus;
    std::vector<std::uint8_t> ports;
    const char* expected;
};

class UsbInstanceTextTest : public testing::TestWithParam<InstanceCase> {};

TEST_P(UsbInstanceTextTest, NamesBusAndPortChainAsSysfsDoes)
{
    const InstanceCase& c = GetParam();
    EXPECT_EQ(UsbInstanceText(c.bus, c.ports), c.expected);
}

// Ports are joined by dots, so port 10 stays distinct from 1 followed by 0: bus 12 with {10, 1, 4}
// gives "12-10.1.4". 255 is the largest bus a uint8_t holds. An empty chain has no hyphen form and
// gives "usb3".
INSTANTIATE_TEST_SUITE_P(Chains, UsbInstanceTextTest,
                         testing::Values(InstanceCase{1, {2}, "1-2"}, InstanceCase{1, {2, 3}, "1-2.3"},
                                         InstanceCase{12, {10, 1, 4}, "12-10.1.4"},
                                         InstanceCase{255, {1, 2, 3, 4, 5, 6, 7}, "255-1.2.3.4.5.6.7"},
                                         InstanceCase{3, {}, "usb3"}));

TEST(UsbInterfacePathTest, CartPathHasTheWindowsFormTheLinkMatches)
{
    const std::string path = UsbInterfacePath(0x03EB, 0x0004, "1-2.3");
    EXPECT_EQ(path, "\\\\?\\usb#vid_03eb&pid_0004#1-2.3#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    EXPECT_NE(path.find(kMatchText), std::string::npos);
}

TEST(UsbInterfacePathTest, HexIsLowerCaseAndFourDigitsWide)
{
    EXPECT_EQ(UsbInterfacePath(0xABCD, 0x00EF, "2-1"),
              "\\\\?\\usb#vid_abcd&pid_00ef#2-1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    EXPECT_EQ(UsbInterfacePath(0x0001, 0xF000, "usb1"),
              "\\\\?\\usb#vid_0001&pid_f000#usb1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
}

TEST(UsbInterfacePathTest, FallbackPathIsTheCartWithInstance0001)
{
    // Ties the constants to the builder; the literals below then pin both, so they cannot drift
    // together unnoticed.
    EXPECT_EQ(UsbInterfacePath(kCartVendorId, kCartProductId, "0001"), FallbackDevicePath);
    EXPECT_EQ(FallbackDevicePath, "\\\\?\\usb#vid_03eb&pid_0004#0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    EXPECT_EQ(kMatchText, "vid_03eb&pid_0004");
    EXPECT_EQ(CartInterfacePath("sim-1"), "\\\\?\\usb#vid_03eb&pid_0004#sim-1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
}

TEST(UsbLocationTest, ReadsBackTheBusAndPortsThatTheInstanceNames)
{
    const std::vector<std::uint8_t> ports{2, 3};
    const auto where = UsbLocationOf(CartInterfacePath(UsbInstanceText(1, ports)));
    // Must stop the test on failure, because the next check dereferences the result.
    ASSERT_TRUE(where);
    EXPECT_EQ(UsbLocationText(*where), "bus 1 port 2.3");
    // A root hub, or an instance the platform names its own way, names no port.
    EXPECT_FALSE(UsbLocationOf(CartInterfacePath(UsbInstanceText(3, {}))));
    // The fallback's instance is "0001", which has no bus-port form, so no location comes back.
    EXPECT_FALSE(UsbLocationOf(FallbackDevicePath));
}

}  // namespace
}  // namespace zr
