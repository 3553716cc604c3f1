// The zrcart program against two carts emulated on one umockdev test bed:
// the children inherit the bed, so their libusb talks to these carts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/child_process.h"
#include "cli/cli_test_support.h"
#include "core/clock.h"
#include "sim/sim_cart.h"
#include "support/sim_rig.h"
#include "usb/umockdev_bed.h"

namespace zr {
namespace {

using test::ChildProcess;
using test::ProcessRun;
using test::TempFolder;

const std::string kZrcart = ZRCART_EXE;

class ZrcartOnBed : public testing::Test {
protected:
    void SetUp() override
    {
        sim::SimOptions options;
        options.clock = &clock_;
        first_ = std::make_unique<sim::SimCart>(options);
        second_ = std::make_unique<sim::SimCart>(options);
        usbbed::BedOptions bed;
        bed.secondCart = second_.get();
        bed_ = std::make_unique<usbbed::UmockdevBed>(*first_, bed);
        ASSERT_TRUE(bed_->Ok()) << bed_->Error();
    }
    void TearDown() override
    {
        bed_.reset();
        // Whatever zrcart did, it kept to the protocol.
        test::CheckNoProtocolErrors(*first_, false);
        test::CheckNoProtocolErrors(*second_, false);
        second_.reset();
        first_.reset();
    }

    ProcessRun Zrcart(std::vector<std::string> args)
    {
        args.insert(args.begin(), kZrcart);
        return test::RunProcess(args, folder_.Path());
    }
    std::vector<std::uint8_t> Image(std::size_t n, std::uint8_t seed)
    {
        std::vector<std::uint8_t> bytes(n);
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
        return bytes;
    }
    static bool Holds(sim::SimCart& cart, const std::vector<std::uint8_t>& image)
    {
        const auto sram = cart.Sram();
        return std::equal(image.begin(), image.end(), sram.begin());
    }

    ManualClock clock_;
    std::unique_ptr<sim::SimCart> first_, second_;
    std::unique_ptr<usbbed::UmockdevBed> bed_;
    TempFolder folder_;
};

// The list is in the order the link tries the carts: a command without
// --device takes the first line's cart.
TEST_F(ZrcartOnBed, ListShowsBothCartsInTheOrderTheyAreTried)
{
    const std::string first = bed_->CartInterfacePath(0) + "\tbus 1 port 2";
    const std::string second = bed_->CartInterfacePath(1) + "\tbus 1 port 3";
    const auto run = Zrcart({"list"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = test::SplitLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_TRUE((lines == std::vector<std::string>{first, second} || lines == std::vector<std::string>{second, first}))
        << run.out;

    const auto image = Image(2048, 5);
    test::WriteBytes(folder_ / "i.bin", image);
    const auto plain = Zrcart({"write", "sram", "i.bin"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    sim::SimCart& taken = lines.front() == first ? *first_ : *second_;
    sim::SimCart& other = lines.front() == first ? *second_ : *first_;
    EXPECT_TRUE(bed_->WithCart([&](sim::SimCart&) { return Holds(taken, image); }));
    EXPECT_FALSE(bed_->WithCart([&](sim::SimCart&) { return Holds(other, image); }));

    // The one chosen, alone.
    const auto chosen = Zrcart({"--device", bed_->CartInterfacePath(1), "list"});
    EXPECT_EQ(chosen.out, second + "\n");
}

TEST_F(ZrcartOnBed, TwoProcessesEachWriteTheirOwnCartAtOnce)
{
    const auto a = Image(24576, 1), b = Image(24576, 99);
    test::WriteBytes(folder_ / "a.bin", a);
    test::WriteBytes(folder_ / "b.bin", b);
    ChildProcess one({kZrcart, "--device", bed_->CartInterfacePath(0), "write", "sram", "a.bin"}, folder_.Path());
    ChildProcess two({kZrcart, "--device=" + bed_->CartInterfacePath(1), "write", "sram", "b.bin"},
                     folder_.Path());
    EXPECT_EQ(one.Finish(), 0) << one.Err();
    EXPECT_EQ(two.Finish(), 0) << two.Err();
    // Each read back its own cart; neither saw the other's blocks.
    EXPECT_NE(one.Err().find("verify: OK"), std::string::npos) << one.Err();
    EXPECT_NE(two.Err().find("verify: OK"), std::string::npos) << two.Err();
    EXPECT_TRUE(bed_->WithCart([&](sim::SimCart& cart) { return Holds(cart, a); }));
    EXPECT_TRUE(Holds(*second_, b));
    EXPECT_TRUE(first_->ProtocolErrors().empty());
    EXPECT_TRUE(second_->ProtocolErrors().empty());
}

TEST_F(ZrcartOnBed, AnUnknownDeviceIsNotFoundAndTouchesNoCart)
{
    const std::uint64_t before = first_->TransferCount() + second_->TransferCount();
    const std::string elsewhere = "\\\\?\\usb#vid_03eb&pid_0004#1-9#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    const auto run = Zrcart({"--device", elsewhere, "detect"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "ZR USB FLASH Cart is not found!\n\n");
    EXPECT_EQ(first_->TransferCount() + second_->TransferCount(), before);
    EXPECT_EQ(first_->OpenPipeCount("\\PIPE00") + second_->OpenPipeCount("\\PIPE00"), 0);
}

}  // namespace
}  // namespace zr
