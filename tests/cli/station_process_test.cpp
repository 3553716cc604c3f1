// The station (--wait) as the real zrcart process, its carts plugged in and
// unplugged by the simulated cart's unplugged file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/child_process.h"
#include "cli/cli_test_support.h"

namespace zr::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

const std::string kZrcart = ZRCART_EXE;
constexpr auto kStep = 20s;  // one plug cycle's bound; each takes well under a second

// The simulated cart in folder/cart, plugged in (or not) by its unplugged file.
struct StationCart {
    explicit StationCart(const TempFolder& folder) : dir(folder / "cart") { std::filesystem::create_directory(dir); }
    void Unplug() const { std::ofstream(dir / "unplugged").put('\n'); }
    void PlugIn() const { std::filesystem::remove(dir / "unplugged"); }
    // Another cart's ROM while this one is unplugged: its first block, in the
    // file the program keeps mapped (written in place, never truncated).
    void FirstRomBlock(std::uint8_t value) const
    {
        std::fstream rom(dir / "rom.bin", std::ios::in | std::ios::out | std::ios::binary);
        const std::string block(2048, static_cast<char>(value));
        rom.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    std::string Option() const { return "--simulate=" + dir.string(); }
    std::filesystem::path dir;
};

// Three carts programmed one after another: the second still holds data
// (written over, its check fails) and does not stop the station, which goes
// on with the third; the summary and the exit status say so.
TEST(Station, ThreePlugCyclesWithOneFailingCart)
{
    TempFolder folder;
    StationCart cart(folder);
    WriteBytes(folder / "game.bin", std::vector<std::uint8_t>(2048, 0xA5));
    // A blank first cart.
    WriteBytes(cart.dir / "rom.bin", std::vector<std::uint8_t>(8 * 1024 * 1024, 0xFF));
    ChildProcess child({kZrcart, cart.Option(), "--sim-timing=none", "--wait=3", "write", "rom", "game.bin",
                        "--verify=image"},
                       folder.Path());
    ASSERT_TRUE(child.WaitForStderr("zrcart: cart 1: done", kStep)) << child.Err();
    ASSERT_TRUE(child.WaitForStderr("unplug the cart for the next one", kStep)) << child.Err();
    cart.Unplug();
    ASSERT_TRUE(child.WaitForStderr("waiting for cart 2", kStep)) << child.Err();
    cart.FirstRomBlock(0x00);  // the second cart: not blank
    cart.PlugIn();
    ASSERT_TRUE(child.WaitForStderr("zrcart: cart 2: failed", kStep)) << child.Err();
    ASSERT_TRUE(child.WaitForStderr("unplug the cart for the next one", kStep)) << child.Err();
    cart.Unplug();
    ASSERT_TRUE(child.WaitForStderr("waiting for cart 3", kStep)) << child.Err();
    cart.FirstRomBlock(0xFF);  // the third: blank
    cart.PlugIn();
    ASSERT_TRUE(child.WaitForStderr("zrcart: cart 3: done", kStep)) << child.Err();
    EXPECT_EQ(child.Finish(), 1) << child.Err();

    const std::string& err = child.Err();
    EXPECT_THAT(err, HasSubstr("verify: "));
    EXPECT_THAT(err, HasSubstr("zrcart: 3 carts: 2 done, 1 not done\n"));
    const std::string where = "sim-1";
    EXPECT_THAT(err, HasSubstr("  1  done  " + where + "\n  2  failed  " + where + "\n  3  done  " + where + "\n"));
    EXPECT_THAT(err, Not(HasSubstr("\a")));  // a bell only on a terminal
    // Each cart's log on stdout, one after another.
    std::size_t writes = 0;
    for (std::size_t at = 0; (at = child.Out().find("Writing...", at)) != std::string::npos; ++at)
        ++writes;
    EXPECT_EQ(writes, 3u) << child.Out();
    EXPECT_EQ(ReadBytes(cart.dir / "rom.bin")[0], 0xA5);
}

// --wait=2 stops after the second cart without waiting for its unplug; each
// dump takes a name of its own, and --json gives a line per cart and the summary.
TEST(Station, WaitForTwoStopsAfterTwoAndNamesEachDumpApart)
{
    TempFolder folder;
    StationCart cart(folder);
    ChildProcess child({kZrcart, cart.Option(), "--sim-timing=none", "--wait=2", "--json", "read", "sram", "--size",
                        "2048", "-o", "out/"},
                       folder.Path());
    ASSERT_TRUE(child.WaitForStderr("zrcart: cart 1: done", kStep)) << child.Err();
    ASSERT_TRUE(child.WaitForStderr("unplug the cart for the next one", kStep)) << child.Err();
    cart.Unplug();
    ASSERT_TRUE(child.WaitForStderr("waiting for cart 2", kStep)) << child.Err();
    cart.PlugIn();
    EXPECT_EQ(child.Finish(), 0) << child.Err();

    const auto lines = SplitLines(child.Out());
    ASSERT_EQ(lines.size(), 3u) << child.Out();
    std::vector<nlohmann::json> carts;
    for (std::size_t i = 0; i < 2; ++i) {
        carts.push_back(nlohmann::json::parse(lines[i]));
        EXPECT_EQ(carts[i]["outcome"], "done") << lines[i];
        EXPECT_THAT(carts[i]["device"]["path"].get<std::string>(), HasSubstr("#sim-1#")) << lines[i];
    }
    EXPECT_EQ(carts[0]["file"], (folder / "out" / "ZR DEMO CART.ram").string());
    EXPECT_EQ(carts[1]["file"], (folder / "out" / "ZR DEMO CART_2.ram").string());
    EXPECT_EQ(ReadBytes(folder / "out" / "ZR DEMO CART.ram").size(), 2048u);
    EXPECT_EQ(ReadBytes(folder / "out" / "ZR DEMO CART_2.ram").size(), 2048u);
    const auto summary = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(summary["station"], true);
    EXPECT_EQ(summary["carts"], 2);
    EXPECT_EQ(summary["done"], 2);
    EXPECT_EQ(summary["failed"], 0);
    ASSERT_EQ(summary["outcomes"].size(), 2u);
    EXPECT_EQ(summary["outcomes"][1]["outcome"], "done");
    EXPECT_THAT(child.Err(), HasSubstr("zrcart: 2 carts: 2 done, 0 not done\n"));
}

// Ctrl-C while no cart is plugged in ends the wait at once: the summary, and
// the process ends as interrupted, as after any Ctrl-C.
TEST(Station, CtrlCDuringTheWaitEndsItAtOnce)
{
    TempFolder folder;
    StationCart cart(folder);
    cart.Unplug();
    ChildProcess child({kZrcart, cart.Option(), "--sim-timing=none", "--wait", "detect"}, folder.Path());
    ASSERT_TRUE(child.WaitForStderr("waiting for a cart to be plugged in", kStep)) << child.Err();
    std::this_thread::sleep_for(400ms);  // past a look at the list or two
    const auto signalled = std::chrono::steady_clock::now();
    child.Signal(SIGINT);
    EXPECT_EQ(child.Finish(), 128 + SIGINT) << child.Err();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1s);
    EXPECT_THAT(child.Err(), HasSubstr("zrcart: 0 carts: 0 done, 0 not done\n"));
    EXPECT_EQ(child.Out(), "");
    EXPECT_THAT(child.Err(), Not(HasSubstr("cart 1")));
}

}  // namespace
}  // namespace zr::test
