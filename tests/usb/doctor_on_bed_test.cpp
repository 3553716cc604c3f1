// "zrcart doctor" as a child on a umockdev test bed: the libusb port's own
// steps (the device node, its permissions, the interface) under the real
// libusb code, one cart on bus 1 port 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/child_process.h"
#include "cli/cli_test_support.h"
#include "core/clock.h"
#include "sim/sim_cart.h"
#include "usb/umockdev_bed.h"

namespace zr {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kPass = "\u2713 ";
const std::string kFail = "\u2717 ";
const std::string kNotSeen =
    "zrcart doctor: the cart is not seen; fix the first \u2717 above, then run zrcart doctor again";

class DoctorOnBed : public testing::Test {
protected:
    void Start(usbbed::BedOptions options = {})
    {
        sim::SimOptions sim;
        sim.clock = &clock_;
        cart_ = std::make_unique<sim::SimCart>(sim);
        bed_ = std::make_unique<usbbed::UmockdevBed>(*cart_, options);
        ASSERT_TRUE(bed_->Ok()) << bed_->Error();
    }
    void TearDown() override
    {
        bed_.reset();
        cart_.reset();
    }
    test::ProcessRun Doctor(std::vector<std::string> before = {})
    {
        before.push_back(ZRCART_EXE);
        before.push_back("doctor");
        return test::RunProcess(before, folder_.Path());
    }

    ManualClock clock_;
    std::unique_ptr<sim::SimCart> cart_;
    std::unique_ptr<usbbed::UmockdevBed> bed_;
    test::TempFolder folder_;
};

TEST_F(DoctorOnBed, AHealthyCartPassesEveryStep)
{
    Start();
    const auto run = Doctor();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(test::SplitLines(run.out),
              (std::vector<std::string>{
                  kPass + "a ZR USB FLASH Cart (USB 03eb:0004) is attached at bus 1 port 2",
                  kPass + "this user may open " + bed_->DevNode(),
                  kPass + "no other program or driver holds interface 0",
                  kPass + "both pipes open: \\PIPE00 (cart to host) and \\PIPE01 (host to cart)",
                  kPass + "the echo test passes: 64 bytes came back as sent",
                  kPass + "the title reads: ZR DEMO CART",
                  "zrcart doctor: the cart is seen; detect, read, write and erase can reach it",
              }));
}

// Each step the port takes, failing on its own.
TEST_F(DoctorOnBed, EachPlatformStepThatFailsSaysSoAndStops)
{
    struct Case {
        const char* name;
        usbbed::BedOptions options;
        bool held;
        std::vector<std::string> tail;  // the report's last lines
    };
    const std::vector<Case> cases = {
        {"another device", {.vendor = 0x1234}, false,
         {kFail + "no ZR USB FLASH Cart (USB 03eb:0004) is attached",
          "  fix: plug the cart in; try another cable (one made for charging only carries no data) and another USB "
          "port",
          kNotSeen}},
        {"held by another program", {}, true,
         {kFail + "another program holds interface 0",
          "  fix: close it (zrcart-gui, another zrcart; 'fuser -v /dev/bus/usb/001/002' names it) and try again",
          kNotSeen}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.options);
        bed_->ClaimedElsewhere(c.held);
        const auto run = Doctor();
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        const auto lines = test::SplitLines(run.out);
        ASSERT_GE(lines.size(), c.tail.size()) << run.out;
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail)
            << run.out;
        // Nothing was sent to a cart that did not open.
        EXPECT_EQ(cart_->OpenPipeCount("\\PIPE00"), 0);
        TearDown();
    }
}

// The doctor takes the interface from a kernel driver only for a moment: the
// driver has it back afterwards, as after any zrcart command.
TEST_F(DoctorOnBed, AKernelDriverGetsTheInterfaceBack)
{
    Start({.kernelDriver = true});
    const auto run = Doctor();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(bed_->KernelDriverBound());
    EXPECT_EQ(bed_->KernelDriverDetaches(), bed_->KernelDriverReattaches());
}

// A node this user may not open: its mode, then what grants it (the udev rule
// and the login at the seat). Run as an unprivileged user when the tests run
// as root, who opens any node.
TEST_F(DoctorOnBed, ANodeThisUserMayNotOpenNamesTheRuleAndTheSeat)
{
    Start();
    ASSERT_EQ(chmod(bed_->DevNodeFile().c_str(), 0), 0);
    // The child's libusb makes its hotplug socket in the bed's root folder,
    // and umockdev's preload connects to the node's ioctl socket as it opens.
    ASSERT_EQ(chmod(bed_->RootDir().c_str(), 01777), 0);
    ASSERT_EQ(chmod((bed_->RootDir() + "/ioctl" + bed_->DevNode()).c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder_.Path().c_str(), 0777), 0);
    std::vector<std::string> asUser;
    if (geteuid() == 0)
        asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const auto run = Doctor(asUser);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const auto lines = test::SplitLines(run.out);
    ASSERT_GE(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], kPass + "a ZR USB FLASH Cart (USB 03eb:0004) is attached at bus 1 port 2");
    EXPECT_THAT(lines[1], StartsWith(kFail + "this user may not open " + bed_->DevNode() + " (c---------, owner "));
    // Whether this machine has the rule installed, the next line says which.
    EXPECT_THAT(lines[3], testing::AnyOf(StartsWith(kPass + "the udev rule is installed: "),
                                         StartsWith(kFail + "the udev rule that lets the user at the seat open the "
                                                            "cart is not installed")));
    EXPECT_EQ(lines.back(), kNotSeen);
    EXPECT_THAT(lines, testing::Not(Contains(HasSubstr("both pipes open"))));
}

}  // namespace
}  // namespace zr
