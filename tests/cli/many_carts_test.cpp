// Several carts at once (--all, --device again, --simulate again), run in process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_in_process.h"
#include "cli/cli_test_support.h"
#include "cli/run_cli.h"
#include "core/clock.h"
#include "link/interface_path.h"
#include "ops/operations.h"
#include "setup/make_port.h"
#include "setup/output_name.h"
#include "sim/sim_cart.h"

namespace zr::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// N simulated carts, each in a folder of its own, and a run of zrcart on them.
class ManyCarts : public ::testing::Test {
protected:
    std::vector<std::string> Simulate(int carts) const
    {
        std::vector<std::string> args;
        for (int n = 1; n <= carts; ++n)
            args.push_back("--simulate=" + (dir / ("cart" + std::to_string(n))).string());
        return args;
    }

    CliRun Run(std::vector<std::string> args, bool terminal = false)
    {
        return RunCaught(args, SystemClock(), terminal, [&](CliIo& io) {
            io.folder = dir;
            io.cancel = &cancel;
            io.errMovesCursor = terminal;
            io.errColumns = [] { return 60; };
            io.knownDumpsFolder = dir / "no-lists";
        });
    }

    static std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    std::set<std::string> Dumps() const
    {
        std::set<std::string> names;
        if (fs::exists(dir / "out"))
            for (const auto& entry : fs::directory_iterator(dir / "out"))
                names.insert(entry.path().filename().string());
        return names;
    }

    // A folder of its own for each case of a table.
    void NewCase()
    {
        dir = temp / ("case" + std::to_string(++cases));
        fs::create_directory(dir);
    }

    TempFolder temp;
    fs::path dir = temp.Path();
    int cases = 0;
    volatile std::sig_atomic_t cancel = 0;
};

std::string Sim(int n)
{
    return "sim-" + std::to_string(n);
}

// Each stdout line carries its cart; the lines of one cart are its log as one cart alone gives it.
std::map<std::string, std::vector<std::string>> LinesByCart(const std::string& text)
{
    std::map<std::string, std::vector<std::string>> byCart;
    for (const std::string& line : SplitLines(text)) {
        EXPECT_TRUE(line.starts_with("[sim-")) << line;
        const auto close = line.find(']');
        byCart[line.substr(1, close - 1)].push_back(line.size() > close + 2 ? line.substr(close + 2) : "");
    }
    return byCart;
}

// The table: 1, 2 and 3 carts, all good or one of them failing; the same game in
// each, so that every dump needs a name of its own.
TEST_F(ManyCarts, EachCartDumpsToItsOwnFileAndOnlyAFailingCartFails)
{
    struct Case {
        int carts;
        std::vector<std::string> extra;  // a fault for one cart
        int failing;                     // 0: none
        int status;
    };
    const Case cases[] = {
        {1, {}, 0, 0},
        {2, {}, 0, 0},
        {3, {}, 0, 0},
        {2, {"--sim-fault=2:unplug@12"}, 2, 1},
        {3, {"--sim-fault=2:unplug@12"}, 2, 1},
        {3, {"--sim-fault=3:stall@12", "--timeout=0.05"}, 3, 1},
    };
    for (const Case& c : cases) {
        NewCase();
        const auto result =
            Run(With(With(Simulate(c.carts), c.extra), {"--all", "read", "sram", "--size", "16K", "-o", "out/"}));
        const std::string label = std::to_string(c.carts) + " carts, failing " + std::to_string(c.failing);
        EXPECT_EQ(result.status, c.status) << label << "\n" << result.err;
        const auto byCart = LinesByCart(result.out);
        EXPECT_EQ(byCart.size(), static_cast<std::size_t>(c.carts)) << label << result.out;
        std::size_t whole = 0, parts = 0;
        for (const std::string& name : Dumps()) {
            whole += name.ends_with(".ram") ? 1 : 0;
            parts += name.ends_with(".part") ? 1 : 0;
            if (name.ends_with(".ram")) {
                EXPECT_EQ(fs::file_size(dir / "out" / name), 16384u) << name;
            }
        }
        EXPECT_EQ(whole, static_cast<std::size_t>(c.carts - (c.failing ? 1 : 0))) << label;
        EXPECT_EQ(parts, c.failing ? 1u : 0u) << label;
        // The summary: a line per cart, the failing one not done.
        EXPECT_THAT(result.err, HasSubstr("zrcart: " + std::to_string(c.carts - (c.failing ? 1 : 0)) + " of " +
                                          std::to_string(c.carts) + " carts done"))
            << label;
        for (int n = 1; n <= c.carts; ++n) {
            const std::string head = "\n[" + Sim(n) + "] ZR DEMO CART: ";
            if (n == c.failing) {
                EXPECT_THAT(result.err, Not(HasSubstr(head + "done"))) << label;
            } else {
                EXPECT_THAT(result.err, HasSubstr(head + "done, 16384 bytes, CRC32 ")) << label;
            }
            const auto& lines = byCart.at(Sim(n));
            EXPECT_EQ(lines.front(), "Reading...") << label;
            EXPECT_EQ(n != c.failing, std::find(lines.begin(), lines.end(), "Read size 16384 is done.") != lines.end())
                << label;
        }
    }
}

// Two carts of one game: the first name taken is the plain one, the other says
// where its cart is; a file already there is never replaced.
TEST_F(ManyCarts, TwoCartsOfOneGameGiveTwoFilesAndNeverReplaceOne)
{
    ASSERT_EQ(Run(With(Simulate(2), {"--all", "read", "sram", "--size", "4K", "-o", "out/"})).status, 0);
    const std::set<std::string> first = Dumps();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first.count("ZR DEMO CART.ram"), 1u);
    EXPECT_TRUE(first.count("ZR DEMO CART (sim-1).ram") + first.count("ZR DEMO CART (sim-2).ram") == 1u);
    std::map<std::string, fs::file_time_type> written;
    for (const std::string& name : first)
        written[name] = fs::last_write_time(dir / "out" / name);
    // Again: the plain name is taken by a file of the run before, and stays as it was.
    const auto again = Run(With(Simulate(2), {"--all", "read", "sram", "--size", "4K", "-o", "out/"}));
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err, HasSubstr("already exists"));
    for (const auto& [name, time] : written)
        EXPECT_EQ(fs::last_write_time(dir / "out" / name), time) << name;
}

// A usage error of several carts touches nothing: no simulated cart's folder made, no dump.
TEST_F(ManyCarts, ReadWithoutAFolderAndTheOptionsOfOneCartAreUsageErrors)
{
    const std::vector<std::vector<std::string>> refused = {
        {"--all", "read", "sram"},
        {"--all", "read", "sram", "-o", "x.ram"},
        {"--all", "--log", "l.txt", "detect"},
        {"--all", "--device", CartInterfacePath("sim-1"), "detect"},
        {"--sim-fault=3:absent", "detect"},
    };
    for (const auto& args : refused) {
        const auto run = Run(With(Simulate(2), args));
        EXPECT_EQ(run.status, 2) << args[1] << "\n" << run.err;
        EXPECT_TRUE(run.out.empty());
        EXPECT_FALSE(fs::exists(dir / "cart1")) << args[1];
        EXPECT_FALSE(fs::exists(dir / "l.txt"));
    }
    EXPECT_EQ(Run({"--simulate", "--simulate", "--trace=t.txt", "detect"}).status, 2);
}

// --device twice: those carts, no other; one that is not attached fails alone.
TEST_F(ManyCarts, RepeatedDeviceRunsTheChosenCartsOnly)
{
    const auto run = Run(With(Simulate(3), {"--device", CartInterfacePath("sim-3"), "--device",
                                            CartInterfacePath("sim-9"), "--device", CartInterfacePath("sim-1"),
                                            "detect"}));
    EXPECT_EQ(run.status, 1) << run.err;
    const auto byCart = LinesByCart(run.out);
    EXPECT_EQ(byCart.at("sim-3").front(), "ZR USB FLASH Cart is present!");
    EXPECT_EQ(byCart.at("sim-1").front(), "ZR USB FLASH Cart is present!");
    EXPECT_EQ(byCart.at("sim-9").front(), "ZR USB FLASH Cart is not found!");
    EXPECT_FALSE(byCart.count("sim-2"));
    EXPECT_THAT(run.err, HasSubstr("zrcart: 2 of 3 carts done"));
}

// One cart's folder is held by another program: that cart alone is not done.
TEST_F(ManyCarts, ACartHeldElsewhereFailsAlone)
{
    sim::SimOptions held;
    held.folder = dir / "cart2";
    sim::SimCart holder(held);
    const auto run = Run(With(Simulate(3), {"--all", "--json", "detect"}));
    EXPECT_EQ(run.status, 1);
    std::map<std::string, std::string> outcomes;
    for (const std::string& line : SplitLines(run.out)) {
        const auto object = nlohmann::json::parse(line);
        EXPECT_EQ(object["device"]["path"], CartInterfacePath(object["device"]["location"].get<std::string>()));
        outcomes[object["device"]["location"]] = object["outcome"];
    }
    EXPECT_EQ(outcomes, (std::map<std::string, std::string>{
                            {"sim-1", "done"}, {"sim-2", "not-found"}, {"sim-3", "done"}}));
    EXPECT_THAT(run.err, HasSubstr("[sim-2] "));
}

// --json: one object per cart on stdout, with its device, and nothing else;
// --progress=json lines name their cart too.
TEST_F(ManyCarts, JsonGivesOneObjectPerCart)
{
    for (int carts = 1; carts <= 3; ++carts) {
        NewCase();
        const auto run = Run(With(Simulate(carts), {"--all", "--json", "--progress=json", "read", "rom", "--size",
                                                    "8K", "-o", "out/", "--sim-fault=1:unplug@10"}));
        EXPECT_EQ(run.status, 1);
        const auto lines = SplitLines(run.out);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(carts)) << run.out;
        std::set<std::string> seen;
        for (const std::string& line : lines) {
            const auto object = nlohmann::json::parse(line);
            const std::string location = object["device"]["location"];
            seen.insert(location);
            EXPECT_EQ(object["outcome"], location == "sim-1" ? "failed" : "done") << line;
        }
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(carts));
        for (const std::string& line : SplitLines(run.err)) {
            if (line.starts_with("{")) {
                EXPECT_TRUE(nlohmann::json::parse(line).contains("device")) << line;
            }
        }
    }
}

// On a terminal: one progress line per cart, each with its location, and none left at the end.
TEST_F(ManyCarts, OnATerminalEachCartHasItsProgressLine)
{
    const auto run = Run(With(Simulate(2), {"--sim-timing=fullspeed", "--all", "read", "rom", "--size", "96K", "-o",
                                            "out/"}),
                         true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("[sim-1] "));
    EXPECT_THAT(run.err, HasSubstr("[sim-2] "));
    // Each line drawn whole: the cursor goes up over the progress lines, never back along one.
    const std::string moves = std::regex_replace(run.err, std::regex("\x1b\\[[12]A\r\x1b\\[J"), "");
    EXPECT_NE(moves, run.err);
    EXPECT_THAT(moves, Not(HasSubstr("\r")));
    EXPECT_THAT(moves, Not(HasSubstr("\x1b")));
    // Every line carries its cart; a progress line fits the 60 columns.
    for (const std::string& line : SplitLines(moves)) {
        if (line.starts_with("zrcart: "))
            continue;
        EXPECT_TRUE(line.starts_with("[sim-")) << line;
        if (line.find(" bytes ") != std::string::npos && line.find('%') != std::string::npos) {
            EXPECT_LT(line.size(), 60u) << line;
        }
    }
}

// Ctrl-C before the carts start: every cart is cancelled before it is asked anything, none done.
TEST_F(ManyCarts, CtrlCCancelsEveryCart)
{
    cancel = 1;
    const auto run = Run(With(Simulate(3), {"--all", "read", "sram", "--size", "8K", "-o", "out/"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("zrcart: 0 of 3 carts done"));
    for (int n = 1; n <= 3; ++n)
        EXPECT_THAT(run.err, HasSubstr("[" + Sim(n) + "] (no title): cancelled"));
    for (const std::string& name : Dumps())
        EXPECT_FALSE(name.ends_with(".ram")) << name;
}

// With no --all and one cart, nothing changes: no prefix, no summary.
TEST_F(ManyCarts, OneCartIsAsBefore)
{
    const auto one = Run(With(Simulate(1), {"detect"}));
    const auto first = Run(With(Simulate(3), {"detect"}));
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, first.out);
    EXPECT_EQ(one.err, first.err);
    EXPECT_THAT(one.out, Not(HasSubstr("[sim-")));
    EXPECT_THAT(one.err, Not(HasSubstr("carts done")));
    // --all with no cart attached says what one cart's run says.
    const auto none = Run({"--simulate", "--sim-fault=absent", "detect"});
    const auto allNone = Run({"--simulate", "--sim-fault=absent", "--all", "detect"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(allNone.status, none.status);
    EXPECT_EQ(allNone.out, none.out);
    EXPECT_EQ(allNone.err, none.err);
    // list shows each simulated cart, and --device picks one of them.
    const auto list = Run(With(Simulate(3), {"list"}));
    EXPECT_EQ(list.out, CartInterfacePath("sim-1") + "\n" + CartInterfacePath("sim-2") + "\n" +
                            CartInterfacePath("sim-3") + "\n");
    EXPECT_EQ(Run(With(Simulate(2), {"--sim-fault=1:absent", "--device", CartInterfacePath("sim-2"), "detect"})).status,
              0);
}

// The window's Detect names the cart it uses only when there are several.
TEST(CartInUse, NamedWhenSeveralAreAttached)
{
    ManualClock clock;
    PortOptions options;
    options.sim.simulate = true;
    EXPECT_EQ(CartInUseLine(*MakePort(options, clock).port), "");
    options.sim.moreCarts.push_back(std::nullopt);
    EXPECT_EQ(CartInUseLine(*MakePort(options, clock).port), "Using cart at sim-1 (2 attached)");
    options.device = CartInterfacePath("sim-2");
    EXPECT_EQ(CartInUseLine(*MakePort(options, clock).port), "Using cart at sim-2 (2 attached)");
    options.device = CartInterfacePath("sim-7");
    EXPECT_EQ(CartInUseLine(*MakePort(options, clock).port), "");
}

TEST(DumpNames, ALocationKeepsTheExtensionLastAndSuitsWindows)
{
    EXPECT_EQ(LocatedName("ZR DEMO CART.zr", "bus 1 port 2.3"), "ZR DEMO CART (bus 1 port 2.3).zr");
    EXPECT_EQ(LocatedName("game", "sim-2"), "game (sim-2)");
    EXPECT_EQ(LocatedName("a.b.ram", "x:y\\z?"), "a.b (x_y_z_).ram");
    EXPECT_EQ(CartLocationText(CartInterfacePath("1-2.3")), "bus 1 port 2.3");
    EXPECT_EQ(CartLocationText(CartInterfacePath("sim-2")), "sim-2");
    EXPECT_EQ(CartLocationText("odd"), "odd");
}

}  // namespace
}  // namespace zr::test
