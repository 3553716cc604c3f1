// The real zrcart process flashing as a script does: verify by default,
// --erase, list and --device, --json, and Ctrl-C that ends the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "cli/child_process.h"
#include "cli/cli_test_support.h"

namespace zr::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

// Runs the zrcart executable in a folder of the test's own and judges it from outside: exit
// status, stdout, stderr, the files it leaves and, where a trace is asked for, the commands the
// simulated cart received. Run starts one process and waits for its result; Commands then reads
// the trace, so it must be called before the next traced run. Runs that pass Sim() share one cart
// folder, so what one writes the next one finds. Parse turns the --json output into an object. The
// Ctrl-C test uses ChildProcess instead, because it has to send a signal while the program is
// still working.
const std::string kZrcart = ZRCART_EXE;
const std::string kSimPath = "\\\\?\\usb#vid_03eb&pid_0004#sim-1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// GoogleTest builds a new fixture for each test, so no test sees another's folder, while the runs
// inside one test share it.
class FlashProcess : public ::testing::Test {
protected:
    // The arguments come by value, so putting the program in front leaves the caller's list alone.
    // The process works in the test's folder, which is why bare names such as img.bin are found
    // there.
    ProcessRun Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), kZrcart);
        return RunProcess(args, folder.Path());
    }
    // With a folder named, the cart keeps its memories in files there, so a ROM that one run has
    // written is still so in the next.
    std::string Sim() const { return "--simulate=" + (folder / "sim").string(); }
    std::string Trace() const { return "--trace=" + (folder / "trace.txt").string(); }

    // The command bytes the cart received, in order, a run of one command as one entry.
    std::vector<std::string> Commands() const { return test::TraceCommands(folder / "trace.txt"); }
    // The log and the JSON give the full path even when the argument was a bare name, so expected
    // texts are built with this.
    std::string Path(const std::string& name) const { return (folder / name).string(); }

    TempFolder folder;
};

// stdout is one JSON object on one line, and nothing else.
Json Parse(const ProcessRun& run)
{
    // Exactly one line end: JSON spread over several lines fails here, and so does a log line
    // printed beside it.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    // With exceptions turned off, bad text gives a discarded value, which is not an object, so the
    // next check reports it with the output shown.
    const Json json = Json::parse(run.out, nullptr, false);
    EXPECT_TRUE(json.is_object()) << run.out;
    // An empty object stands in for output that did not parse, because value() throws on anything
    // that is not an object.
    return json.is_object() ? json : Json::object();
}

std::vector<std::uint8_t> Filled(std::size_t n, std::uint8_t value)
{
    // Round brackets choose the constructor taking a count and a value; braces would ask for a
    // list of two elements.
    return std::vector<std::uint8_t>(n, value);
}

TEST_F(FlashProcess, WriteReadsBackByDefaultAndNotWithNoVerify)
{
    // 5000 bytes are no whole number of 2048-byte blocks: two blocks hold 4096, so a third is
    // needed and the log must say 6144.
    WriteBytes(folder / "img.bin", Filled(5000, 0x3C));
    struct Case {
        std::vector<std::string> flags;
        bool verified;
    };
    // The last row gives both flags and expects a read-back: the later --verify wins over the
    // earlier --no-verify.
    const std::vector<Case> cases = {{{}, true}, {{"--verify"}, true}, {{"--no-verify"}, false},
                                     {{"--no-verify", "--verify"}, true}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--simulate", Trace(), "write", "sram", "img.bin", "--no-backup"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const auto run = Run(args);
        const std::string which = c.flags.empty() ? "(default)" : c.flags.front();
        EXPECT_EQ(run.status, 0) << which << run.err;
        // The read-back is on the wire: address 0 again, then SRAM block reads.
        const std::vector<std::string> written = {"ba", "25"};
        // Repeats of 25 or 2a fold into one entry, so these lists hold for an image of any number
        // of blocks.
        const std::vector<std::string> checked = {"ba", "25", "ba", "2a"};
        EXPECT_EQ(Commands(), c.verified ? checked : written) << which;
        // Comparing two truth values checks both ways: the line must be there when verified and
        // must be missing when not.
        EXPECT_EQ(run.err.find("verify: OK") != std::string::npos, c.verified) << which << run.err;
        EXPECT_THAT(run.out, HasSubstr("Write size 6144 is done.\n")) << which;
    }
}

TEST_F(FlashProcess, AMismatchOnAnUnerasedRomSaysToEraseFirst)
{
    // The demo ROM starts with 0x00 bytes: flash cannot turn them into the image's 0xFF.
    WriteBytes(folder / "ff.bin", Filled(4096, 0xFF));
    const auto run = Run({Sim(), "write", "rom", "ff.bin"});
    EXPECT_EQ(run.status, 1);
    // Programming flash can only clear bits, so 0xFF over 0x00 leaves 0x00, and the very first
    // byte already differs.
    EXPECT_THAT(run.err, HasSubstr("verify: first difference at offset 0 (0x000000): written 0xFF, read 0x00\n"));
    EXPECT_THAT(run.err, HasSubstr("the ROM was not erased"));
    // The hint has to offer both ways out: the separate erase command and the --erase option of
    // write.
    EXPECT_THAT(run.err, HasSubstr("zrcart erase rom"));
    EXPECT_THAT(run.err, HasSubstr("--erase"));
    EXPECT_THAT(run.err, Not(HasSubstr("verify: OK")));

    // The SRAM takes what it is sent: no such hint there.
    const auto sram = Run({Sim(), "write", "sram", "ff.bin", "--no-backup"});
    EXPECT_EQ(sram.status, 0) << sram.err;
    EXPECT_THAT(sram.err, Not(HasSubstr("not erased")));
}

TEST_F(FlashProcess, EraseThenWriteThenVerifyInThatOrderOnTheWire)
{
    WriteBytes(folder / "img.bin", Filled(4096, 0x42));
    const auto run = Run({"--simulate", Trace(), "write", "sram", "img.bin", "--no-backup", "--erase"});
    EXPECT_EQ(run.status, 0) << run.err;
    // 2e is the erase and must come before the start address and the blocks; the second ba starts
    // the read-back.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"2e", "ba", "25", "ba", "2a"}));
    // LogDifference returns an empty text when the log fits; a star stands for the times, which
    // change from run to run.
    EXPECT_EQ(LogDifference(run.out, {"Erasing...", "Erasing is done.", "", "Open file: " + Path("img.bin"),
                                      "Time is *", "Writing...", "Write size 4096 is done.", "Time is *", ""}),
              "");
    EXPECT_THAT(run.err, HasSubstr("verify: OK"));

    // An erase that fails stops there: no file is opened, no block sent.
    const auto failed = Run({"--simulate", Trace(), "--sim-fault=unplug@1", "write", "sram", "img.bin", "--no-backup", "--erase"});
    EXPECT_EQ(failed.status, 1);
    // The whole text is compared, so an "Open file" line after the failed erase would show up
    // here.
    EXPECT_EQ(failed.out, "Erasing...\nError: the erase command did not go out to the cart\n\n");
    EXPECT_THAT(failed.err, HasSubstr("nothing was written"));
    // The run before this one did send 25, so this also relies on each run starting the trace file
    // afresh.
    EXPECT_THAT(Commands(), Not(::testing::Contains("25")));
}

TEST_F(FlashProcess, ListAndDeviceOnTheSimulatedCart)
{
    const auto list = Run({"--simulate", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, kSimPath + "\n");

    const auto none = Run({"--simulate", "--sim-fault=absent", "list"});
    EXPECT_EQ(none.status, 1);
    // The log of an absent cart belongs to detect; list keeps stdout empty, so that a script
    // reading paths gets none.
    EXPECT_EQ(none.out, "");
    EXPECT_THAT(none.err, HasSubstr("no cart"));

    const auto chosen = Run({"--simulate", "--device", kSimPath, "detect"});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(chosen.out, "ZR USB FLASH Cart is present!\n\n");

    // Another path is a cart not found: the simulated cart is not even opened.
    const auto other = Run({"--simulate", Trace(), "--device=" + kSimPath + "x", "detect"});
    EXPECT_EQ(other.status, 1);
    // stdout has the same text as for any absent cart; only stderr tells which path was looked
    // for.
    EXPECT_EQ(other.out, "ZR USB FLASH Cart is not found!\n\n");
    EXPECT_THAT(other.err, HasSubstr("no cart is attached at " + kSimPath + "x"));
    const auto trace = ReadBytes(folder / "trace.txt");
    EXPECT_EQ(std::string(trace.begin(), trace.end()), "");

    const auto missing = Run({"--simulate", "detect", "--device"});
    // An option without its value is a usage error, 2, unlike the 1 for a cart that is not there.
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
}

TEST_F(FlashProcess, JsonForEachOperationAndOutcome)
{
    WriteBytes(folder / "img.bin", Filled(3000, 0x11));
    // One block, yet the ROM write below reports 8388608 bytes: the image is repeated 4096 times
    // to fill the ROM.
    WriteBytes(folder / "ff.bin", Filled(2048, 0xFF));
    // Takes the name beforehand, so that a read into it without --force is refused.
    WriteBytes(folder / "kept.zr", Filled(10, 0));
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
        std::string operation;
        // Held as Json rather than a string so that a row can expect null, as detect does, having
        // no memory to name.
        Json memory;
        std::string outcome;
        // Null means no transfer was begun or the operation counts no bytes; 0 means a transfer
        // began and stopped before its first whole block.
        Json bytes;
        std::vector<std::string> log;  // as LogDifference takes it
    };
    // The rows share one folder, so each read that creates a file needs a name of its own; an
    // existing one would be refused.
    const std::vector<Case> cases = {
        {"detect", {"--simulate", "detect"}, 0, "detect", nullptr, "done", nullptr,
         {"ZR USB FLASH Cart is present!", ""}},
        {"detect absent", {"--simulate", "--sim-fault=absent", "detect"}, 1, "detect", nullptr, "not-found",
         nullptr, {"ZR USB FLASH Cart is not found!", ""}},
        {"read", {"--simulate", "read", "sram", "--size", "4096", "-o", "x.ram"}, 0, "read", "sram", "done", 4096,
         {"Reading...", "Save file: " + Path("x.ram"), "Time: *", "Read size 4096 is done.", "Time: *", ""}},
        {"read kept", {"--simulate", "read", "rom", "-o", "kept.zr"}, 1, "read", "rom", "nothing-chosen", nullptr,
         {"You should save file.", ""}},
        // Transfer 8 is the first block's payload, after the title and the start address.
        {"read cut short", {"--simulate", "--sim-fault=short@8", "read", "rom", "--size", "8192", "-o", "cut.zr"},
         1, "read", "rom", "failed", 0,
         {"Reading...", "Save file: " + Path("cut.zr"), "Time: *",
          "Error: the cart did not deliver a whole block; the dump stopped at 0 bytes", ""}},
        {"write", {"--simulate", "write", "sram", "img.bin", "--no-backup"}, 0, "write", "sram", "done", 4096,
         {"Open file: " + Path("img.bin"), "Time is *", "Writing...", "Write size 4096 is done.", "Time is *", ""}},
        {"write mismatch", {Sim(), "write", "rom", "ff.bin"}, 1, "write", "rom", "failed", 8388608,
         {"Open file: " + Path("ff.bin"), "Time is *", "Writing...", "Write size 8388608 is done.", "Time is *", ""}},
        {"write no verify", {"--simulate", "write", "sram", "img.bin", "--no-backup", "--no-verify"}, 0, "write", "sram", "done",
         4096,
         {"Open file: " + Path("img.bin"), "Time is *", "Writing...", "Write size 4096 is done.", "Time is *", ""}},
        {"write cut short", {"--simulate", "--sim-fault=unplug@1", "write", "sram", "img.bin", "--no-backup"}, 1, "write", "sram",
         "failed", 0,
         {"Open file: " + Path("img.bin"), "Time is *", "Writing...",
          "Error: the cart did not take the start address; the write stopped at 0 bytes", ""}},
        {"erase", {"--simulate", "erase", "sram", "--no-backup"}, 0, "erase", "sram", "done", nullptr,
         {"Erasing...", "Erasing is done.", ""}},
        {"erase absent", {"--simulate", "--sim-fault=absent", "erase", "rom"}, 1, "erase", "rom", "not-found",
         nullptr, {"ZR USB FLASH Cart is not found!", ""}},
        {"erase failed", {"--simulate", "--sim-fault=unplug@1", "erase", "rom"}, 1, "erase", "rom", "failed",
         nullptr, {"Erasing...", "Error: the erase command did not go out to the cart", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        const auto run = Run(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        const Json json = Parse(run);
        // A missing key gives the empty default, which fails the comparison and does not throw.
        EXPECT_EQ(json.value("operation", ""), c.operation);
        EXPECT_EQ(json["memory"], c.memory);
        EXPECT_EQ(json.value("outcome", ""), c.outcome);
        EXPECT_EQ(json["bytes"], c.bytes);
        // ASSERT, not EXPECT: the loop below takes each entry as a string, which would throw on
        // other types.
        ASSERT_TRUE(json["log"].is_array());
        std::string log;
        for (const auto& line : json["log"])
            log += line.get<std::string>() + "\n";
        // Joined again with line ends, the array is judged by the same patterns as the plain log
        // on stdout.
        EXPECT_EQ(LogDifference(log, c.log), "");
        EXPECT_TRUE(json["seconds"].is_number());
        // The error is null exactly when the exit status is 0, so a script may test either.
        EXPECT_EQ(json["error"].is_null(), c.status == 0) << json.dump();
        // Read and Write have their file and its sums; Detect and Erase none.
        const bool sums = c.status == 0 && (c.operation == "read" || c.operation == "write");
        // The mismatch is the one failure with sums: every byte was sent, and only the read-back
        // went wrong. A write cut short has none.
        EXPECT_EQ(json["crc32"].is_string(), sums || c.name == "write mismatch") << json.dump();
        EXPECT_EQ(json["sha1"].is_string(), sums || c.name == "write mismatch");
        EXPECT_EQ(json["sha256"].is_string(), sums || c.name == "write mismatch");
    }

    // The details a script looks at.
    const Json read = Parse(Run({"--json", "--simulate", "read", "sram", "--size", "2048", "-o", "y.ram"}));
    const auto dump = ReadBytes(folder / "y.ram");
    // Eight hex digits and the closing zero.
    char crc[9];
    // The width of 8 keeps leading zeros: 0xAB12 must come out as 0000ab12, in lower case as the
    // report has it.
    std::snprintf(crc, sizeof crc, "%08x", ReferenceCrc32(dump));
    EXPECT_EQ(read["file"], Path("y.ram"));
    EXPECT_EQ(read["crc32"], crc);
    // SHA-256 is 32 bytes, two hex digits each.
    EXPECT_EQ(read["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(read.value("title", ""), "ZR DEMO CART");

    const Json good = Parse(Run({"--json", "--simulate", "write", "sram", "img.bin", "--no-backup"}));
    // The whole object is compared, so an offset or other extra key in a good result fails too.
    EXPECT_EQ(good["verify"], (Json{{"result", "ok"}, {"span", "full"}}));
    EXPECT_EQ(good["file"], Path("img.bin"));
    // The table's mismatch row already wrote this image to the same cart. Without an erase the
    // 0x00 bytes stay, so the result is the same again.
    const Json bad = Parse(Run({"--json", Sim(), "write", "rom", "ff.bin"}));
    EXPECT_EQ(bad["verify"],
              (Json{{"result", "mismatch"}, {"span", "full"}, {"offset", 0}, {"written", 255}, {"read", 0}}));
    // Which span was read back: only the image's first copy passes where the whole ROM would not.
    const Json image = Parse(Run({"--json", Sim(), "write", "rom", "ff.bin", "--verify=image"}));
    EXPECT_EQ(image["verify"]["span"], "image") << image.dump();
    EXPECT_EQ(bad["verify"]["span"], "full");
    // The span asked for is image, but the one reported is full.
    const Json sramImage = Parse(Run({"--json", "--simulate", "write", "sram", "img.bin", "--verify=image"}));
    EXPECT_EQ(sramImage["verify"], (Json{{"result", "ok"}, {"span", "full"}})) << "the SRAM's image is all it holds";
    EXPECT_THAT(bad.value("error", ""), HasSubstr("first difference at offset 0"));
    EXPECT_THAT(bad.value("error", ""), HasSubstr("; the ROM was not erased"));
    const Json unchecked = Parse(Run({"--json", "--simulate", "write", "sram", "img.bin", "--no-backup", "--no-verify"}));
    // Without a check the key is left out altogether, not set to null.
    EXPECT_FALSE(unchecked.contains("verify"));
    const Json kept = Parse(Run({"--json", "--simulate", "read", "rom", "-o", "kept.zr"}));
    // The log says only "You should save file."; the actual reason is found in the error field.
    EXPECT_THAT(kept.value("error", ""), HasSubstr("already exists"));

    const Json list = Parse(Run({"--json", "--simulate", "list"}));
    // Json::array keeps the outer list an array, while the inner pairs of key and value become its
    // single object.
    EXPECT_EQ(list["carts"], (Json::array({{{"path", kSimPath}, {"bus", nullptr}, {"port", nullptr}}})));

    // A usage error prints nothing on stdout, --json or not.
    const auto usage = Run({"--json", "--simulate", "burn"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
}

// With --json too, the first Ctrl-C cancels as Cancel does (whole blocks
// kept), the report comes out, and then the process dies of SIGINT.
TEST_F(FlashProcess, CtrlCWithJsonReportsTheCancelThenEndsBySigint)
{
    // Full-speed timing makes the 8 MiB read last long enough to be interrupted; without it the
    // dump might finish before the signal.
    ChildProcess child({kZrcart, "--json", "--simulate", "--sim-timing=fullspeed", "read", "rom", "--size",
                        "8388608", "-o", "big.zr"},
                       folder.Path());
    // The title on stderr shows that the program is up and talking to the cart, so the signal
    // cannot arrive during its start.
    ASSERT_TRUE(child.WaitForStderr("Title: ", std::chrono::seconds(30))) << child.Err();
    // Gives some blocks time to arrive, since the checks below need a dump that is neither empty
    // nor complete.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.Signal(SIGINT);
    // Finish reports death by a signal as 128 plus its number, the way a shell does; for SIGINT
    // that is 130.
    EXPECT_EQ(child.Finish(), 128 + SIGINT) << child.Err();
    const auto dump = ReadBytes(folder / "big.zr.part");
    // A cancelled dump stays under its .part name; the name asked for must not appear.
    EXPECT_FALSE(std::filesystem::exists(folder / "big.zr"));
    EXPECT_GT(dump.size(), 0u);
    EXPECT_LT(dump.size(), 8388608u);
    EXPECT_EQ(dump.size() % 2048, 0u);
    // Parse looks only at the output, so the 0 given as the status here has no meaning.
    const Json report = Parse({0, child.Out(), child.Err()});
    EXPECT_EQ(report.value("outcome", ""), "cancelled");
    // The count reported must be what is really on disk, not what was asked for.
    EXPECT_EQ(report["bytes"], dump.size());
    EXPECT_EQ(report["part_file"], (folder / "big.zr.part").string());
    EXPECT_THAT(report["log"].dump(), HasSubstr("Read size " + std::to_string(dump.size()) + " is done."));
    // No checksum is given for a partial dump, though its bytes are kept.
    EXPECT_TRUE(report["crc32"].is_null());
}

}  // namespace
}  // namespace zr::test
