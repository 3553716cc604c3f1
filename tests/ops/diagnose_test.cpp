/*
 * Runs the cart diagnosis against a simulated cart and against a port that refuses its pipes. The
 * diagnosis yields an ordered list of steps plus a verdict on whether detect would succeed, and
 * the tests look mainly at the first and last steps.
 */
#include "ops/diagnose.h"

#include <gtest/gtest.h>

#include "support/refusing_port.h"
#include "support/sim_rig.h"

namespace zr {
namespace {

TEST(DiagnoseCart, EveryStepHoldsOnAWorkingCart)
{
    test::SimRig rig;
    rig.SetTitle("DIAGNOSED");

    const CartDiagnosis diagnosis = DiagnoseCart(*rig.port);

    ASSERT_TRUE(diagnosis.detectWouldSucceed);
    // Also guards the size() - 2 index below, which would wrap round on a shorter list.
    ASSERT_GE(diagnosis.steps.size(), 4u);
    for (const auto& step : diagnosis.steps)
        EXPECT_TRUE(step.ok) << step.text;
    // A substring search, since the step's text need not end at the instance field.
    EXPECT_NE(diagnosis.steps.front().text.find(R"(is attached at \\?\usb#vid_03eb&pid_0004#sim-1#)"), std::string::npos)
        << diagnosis.steps.front().text;
    EXPECT_EQ(diagnosis.steps[diagnosis.steps.size() - 2].text, "the echo test passes: 64 bytes came back as sent");
    EXPECT_EQ(diagnosis.steps.back().text, "the title reads: DIAGNOSED");
}

// Pipes refused: the last step says so, with the fix for the port's reason, and no step follows.
TEST(DiagnoseCart, RefusedPipesEndItWithTheirFix)
{
    struct Case {
        PortError why;
        std::string fix;
    };
    for (const auto& c : std::vector<Case>{
             {PortError::Busy, "another program holds the cart"},
             {PortError::NotFound, "the device has no such pipe"},
         }) {
        test::RefusingPort port(c.why);
        const CartDiagnosis diagnosis = DiagnoseCart(port);
        EXPECT_FALSE(diagnosis.detectWouldSucceed);
        ASSERT_FALSE(diagnosis.steps.empty());
        const DiagnosisLine& last = diagnosis.steps.back();
        EXPECT_FALSE(last.ok);
        // rfind from position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(last.text.rfind("the cart's pipes do not open (", 0), 0u) << last.text;
        EXPECT_NE(last.fix.find(c.fix), std::string::npos) << last.fix;
    }
}

}  // namespace
}  // namespace zr
