#include "support/sim_rig.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace zr::test {
namespace {

using namespace std::chrono_literals;

// A command byte the cart does not know: one protocol error.
void SendUnknownCommand(SimRig& rig)
{
    const std::uint8_t unknown = 0x7F;
    rig.cart->Out(&unknown, 1, 1s);
}

TEST(SimRigTeardown, FailsTheTestOnProtocolErrorsItDidNotExpect)
{
    EXPECT_NONFATAL_FAILURE(
        {
            SimRig rig;
            SendUnknownCommand(rig);
        },
        "unknown command 0x7f");
}

// Passes only if the rig's end lets the declared errors through.
TEST(SimRigTeardown, AcceptsProtocolErrorsTheTestExpects)
{
    SimRig rig;
    rig.ExpectProtocolErrors();
    SendUnknownCommand(rig);
    EXPECT_EQ(rig.cart->ProtocolErrors().size(), 1u);
}

}  // namespace
}  // namespace zr::test
