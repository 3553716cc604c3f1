// Several carts at once in the real zrcart process: Ctrl-C, a second zrcart
// holding one cart, and the exit status a script sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/child_process.h"
#include "cli/cli_test_support.h"

namespace zr::test {
namespace {

using ::testing::HasSubstr;

const std::string kZrcartMany = ZRCART_EXE;

std::vector<std::string> Carts(int n)
{
    std::vector<std::string> args{kZrcartMany};
    for (int i = 1; i <= n; ++i)
        args.push_back("--simulate=cart" + std::to_string(i));
    return args;
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Ctrl-C mid-dump cancels every cart; each keeps its .part, and the process
// ends as interrupted, with one JSON object per cart.
TEST(ZrcartManyCarts, CtrlCCancelsEveryCartAndEachKeepsItsPart)
{
    for (int carts = 2; carts <= 3; ++carts) {
        SCOPED_TRACE(carts);
        TempFolder folder;
        ChildProcess child(With(Carts(carts), {"--sim-timing=fullspeed", "--all", "--json", "read", "rom", "--size",
                                               "4M", "-o", "out/"}),
                           folder.Path());
        // Each cart says its title once its dump is under way.
        for (int n = 1; n <= carts; ++n)
            ASSERT_TRUE(child.WaitForStderr("[sim-" + std::to_string(n) + "] Title: ", std::chrono::seconds(30)))
                << child.Err();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        child.Signal(SIGINT);
        EXPECT_EQ(child.Finish(), 128 + SIGINT) << child.Err();
        const auto lines = SplitLines(child.Out());
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(carts)) << child.Out();
        for (const std::string& line : lines) {
            const auto object = nlohmann::json::parse(line);
            EXPECT_EQ(object["outcome"], "cancelled") << line;
            ASSERT_TRUE(object["part_file"].is_string()) << line;
            const std::filesystem::path part = object["part_file"].get<std::string>();
            EXPECT_TRUE(std::filesystem::exists(part)) << part;
            EXPECT_GT(std::filesystem::file_size(part), 0u) << part;
        }
        EXPECT_THAT(child.Err(), HasSubstr("zrcart: 0 of " + std::to_string(carts) + " carts done"));
    }
}

// A second zrcart holds cart 2: the others are done, cart 2 alone is not, and the exit status is 1.
TEST(ZrcartManyCarts, ACartHeldByAnotherZrcartFailsAlone)
{
    TempFolder folder;
    ChildProcess holder({kZrcartMany, "--simulate=cart2", "--sim-timing=fullspeed", "read", "rom", "--size", "8M",
                         "-o", "held.zr"},
                        folder.Path());
    ASSERT_TRUE(holder.WaitForStdout("Time: ", std::chrono::seconds(30))) << holder.Err();
    const ProcessRun run = RunProcess(With(Carts(3), {"--all", "detect"}), folder.Path());
    holder.Signal(SIGINT);
    holder.Finish();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("[sim-1] ZR USB FLASH Cart is present!"));
    EXPECT_THAT(run.out, HasSubstr("[sim-2] ZR USB FLASH Cart is not found!"));
    EXPECT_THAT(run.out, HasSubstr("[sim-3] ZR USB FLASH Cart is present!"));
    EXPECT_THAT(run.err, HasSubstr("zrcart: 2 of 3 carts done"));
    // All good, the same carts: 0.
    EXPECT_EQ(RunProcess(With(Carts(3), {"--all", "-q", "detect"}), folder.Path()).status, 0);
}

}  // namespace
}  // namespace zr::test
