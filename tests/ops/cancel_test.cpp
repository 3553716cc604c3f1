// A Cancel asked for before an operation begins (the command line's Ctrl-C
// while a list loads, or between the steps of one command) cancels it: the
// cart is asked nothing, no file is made, and the result says Cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "ops/operations.h"
#include "ops/write_steps.h"
#include "support/sim_rig.h"
#include "support/temp_dir.h"

namespace zr {
namespace {

using test::SimRig;
using test::TempDir;

// Runs each operation on a fresh rig with Cancel already pressed, then checks the result, the
// port, the log, the disk and the cart's SRAM for traces of work.
TEST(CancelBeforeStart, EveryOperationDoesNothing)
{
    const struct Case {
        const char* name;
        MemoryKind memory;
        // Takes the rig by reference because the loop builds a new one for each case.
        std::function<OperationResult(SimRig&)> run;
    } cases[] = {
        {"detect", MemoryKind::Rom,
         [](SimRig& rig) {
             RandomGenerator random;
             return Detect(rig.frame, rig.link, random);
         }},
        {"read rom", MemoryKind::Rom, [](SimRig& rig) { return Read(rig.frame, rig.link); }},
        {"read sram, replacing", MemoryKind::Sram,
         [](SimRig& rig) { return Read(rig.frame, rig.link, nullptr, DumpMode::ReplaceWhenComplete); }},
        {"write rom", MemoryKind::Rom, [](SimRig& rig) { return Write(rig.frame, rig.link); }},
        {"erase rom", MemoryKind::Rom, [](SimRig& rig) { return Erase(rig.frame, rig.link); }},
        {"erase sram", MemoryKind::Sram, [](SimRig& rig) { return Erase(rig.frame, rig.link); }},
        {"erase then write", MemoryKind::Sram, [](SimRig& rig) { return EraseThenWrite(rig.frame, rig.link); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SimRig rig;
        test::WriteFileBytes(dir.File("image.bin"), test::PatternBytes(4096, 3));
        // Both file questions have answers ready, so an operation that ignored the cancel would
        // not stop merely for want of a file name.
        rig.frame.openAnswer = dir.File("image.bin");
        rig.frame.saveAnswer = dir.File("dump.bin");
        rig.frame.sizeText = "4096";
        rig.frame.memoryKind = c.memory;
        // A known fill makes an erase or a write to SRAM visible: the check below expects 0x12
        // still in every byte.
        std::fill(rig.cart->Sram().begin(), rig.cart->Sram().end(), 0x12);
        // Pressed before the operation is called, so the request has to survive the operation's
        // own start-up instead of being reset by it.
        rig.frame.PressCancel();

        const OperationResult result = c.run(rig);

        EXPECT_EQ(result.outcome, Outcome::Cancelled) << rig.frame.Dump();
        EXPECT_EQ(result.phase, Phase::Start);
        // No byte count at all is expected, as opposed to a count for a transfer that began.
        EXPECT_FALSE(result.bytes);
        EXPECT_TRUE(rig.port->Commands().empty()) << "the cart was asked something";
        EXPECT_TRUE(rig.frame.Log().empty()) << rig.frame.Dump();
        EXPECT_FALSE(std::filesystem::exists(dir.File("dump.bin")));
        EXPECT_TRUE(std::all_of(rig.cart->Sram().begin(), rig.cart->Sram().end(), [](auto b) { return b == 0x12; }));
        // An early return must still leave the frame idle, or it would go on showing an operation
        // in progress.
        EXPECT_FALSE(rig.frame.Busy()) << rig.frame.Dump();
    }
}

}  // namespace
}  // namespace zr
