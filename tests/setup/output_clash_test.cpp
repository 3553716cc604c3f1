// Where a run's outputs may go: the one name a dump takes, and what no output
// may go over (the simulated cart's files, the trace, the log, the image,
// where standard output goes).
#include "setup/output_clash.h"
#include "setup/output_name.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/file.h"
#include "platform/path.h"
#include "setup/port_options.h"
#include "support/temp_dir.h"

namespace zr {
namespace {

PortOptions Parse(std::initializer_list<std::string> args)
{
    PortOptions o;
    for (const auto& arg : args)
        EXPECT_TRUE(ParsePortOption(arg, o)) << arg;
    return o;
}

std::tm May1st()
{
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 4;
    local.tm_mday = 1;
    local.tm_hour = 9;
    local.tm_min = 3;
    local.tm_sec = 7;
    return local;
}

// The simulated cart's memory files are mapped: a dump or a trace over one
// would end the program by SIGBUS. Names are compared as files, not as text.
TEST(OutputClash, TheSimulatedCartsFilesAndTheTraceAreTaken)
{
    test::TempDir dir;
    const std::filesystem::path cart = dir.Path() / "cart";
    const std::filesystem::path trace = dir.Path() / "t.txt";
    const PortOptions o = Parse({"--simulate=" + cart.string(), "--trace=" + trace.string()});
    struct Case {
        std::filesystem::path output;
        bool withTrace;
        std::optional<std::string> clash;
    } cases[] = {
        {cart / "rom.bin", true, "the simulated cart's ROM file"},
        {cart / "sub" / ".." / "sram.bin", true, "the simulated cart's SRAM file"},
        {trace, true, "the trace file"},
        {trace, false, std::nullopt},
        {dir.Path() / "dump.zr", true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputClash(o, c.output, c.withTrace), c.clash) << c.output;
    // Without --simulate=DIR the cart has no files.
    EXPECT_EQ(OutputClash(Parse({"--simulate", "--trace=" + trace.string()}), cart / "rom.bin"), std::nullopt);

    EXPECT_EQ(TraceClash(o), std::nullopt);
    const PortOptions onRom = Parse({"--simulate=" + cart.string(), "--trace=" + (cart / "rom.bin").string()});
    EXPECT_EQ(TraceClash(onRom),
              "--trace=" + (cart / "rom.bin").string() + " is the simulated cart's ROM file; choose another file");
}

TEST(StampedName, GoesBeforeTheExtension)
{
    const std::tm local = May1st();
    struct Case {
        const char* name;
        const char* stamped;
    } cases[] = {
        {"game.zr", "game_2024-05-01_090307.zr"},
        {"ZR DEMO CART.ram", "ZR DEMO CART_2024-05-01_090307.ram"},
        {"dump.tar.gz", "dump.tar_2024-05-01_090307.gz"},
        {"noext", "noext_2024-05-01_090307"},
        {".hidden", ".hidden_2024-05-01_090307"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StampedName(c.name, local), c.stamped);
    // A second dump in the same second: a number after the time, the extension still last.
    EXPECT_EQ(StampedName("game.zr", local, 2), "game_2024-05-01_090307_2.zr");
    EXPECT_EQ(StampedName("cart.ram", local, 13), "cart_2024-05-01_090307_13.ram");
}


TEST(ImageClash, AnImageTheEraseWouldBlankBeforeItIsSentIsRefused)
{
    test::TempDir dir;
    const std::filesystem::path cart = dir.Path() / "self";
    const PortOptions o = Parse({"--simulate=" + cart.string()});
    struct Case {
        std::filesystem::path image;
        std::optional<MemoryKind> erased;
        bool refused;
    } cases[] = {
        {cart / "rom.bin", MemoryKind::Rom, true},
        {cart / "sub" / ".." / "sram.bin", MemoryKind::Sram, true},
        // Without an erase, or erasing the other memory, the image is still there when it is read.
        {cart / "rom.bin", std::nullopt, false},
        {cart / "rom.bin", MemoryKind::Sram, false},
        {cart / "sram.bin", MemoryKind::Rom, false},
        {dir.Path() / "game.bin", MemoryKind::Rom, false},
    };
    for (const auto& c : cases) {
        const auto clash = ImageClash(o, c.image, c.erased);
        EXPECT_EQ(clash.has_value(), c.refused) << c.image;
        if (clash) {
            EXPECT_NE(clash->find("the erase would blank it"), std::string::npos) << *clash;
        }
    }
}

// The name the dump takes, by the one resolver: the default name, -o's
// folder, and --stamp with a number for each name already taken.
TEST(DumpName, ResolvedOnceFromTheOptionTheFolderAndTheStamp)
{
    const std::string base = platform::Utf8FromPath(std::filesystem::temp_directory_path() / "zr-names");
    const auto at = [&base](const std::string& name) {
        return platform::Utf8FromPath(platform::PathFromUtf8(base) / platform::PathFromUtf8(name));
    };
    std::set<std::string> taken;
    const auto isTaken = [&taken](const std::string& path) { return taken.count(path) > 0; };
    struct Case {
        std::optional<std::string> output;
        bool stamp;
        std::string defaultName;
        std::string path;
        bool makesFolder;
    };
    const Case cases[] = {
        {std::nullopt, false, "ZR DEMO CART.zr", at("ZR DEMO CART.zr"), false},
        {"game.zr", false, "ZR DEMO CART.zr", at("game.zr"), false},
        {"saves/", false, "ZR DEMO CART.ram", at("saves/ZR DEMO CART.ram"), true},
        {"new/deeper/", true, "cart.ram", at("new/deeper/cart_2024-05-01_090307.ram"), true},
        {std::nullopt, true, "cart.zr", at("cart_2024-05-01_090307.zr"), false},
    };
    for (const auto& c : cases) {
        const DumpName name = ResolveDumpName({c.output, c.stamp, false, base}, c.defaultName, May1st(), isTaken);
        EXPECT_EQ(platform::PathFromUtf8(name.path), platform::PathFromUtf8(c.path)) << c.path;
        EXPECT_EQ(name.folderToMake.has_value(), c.makesFolder) << c.path;
    }
    // The same second twice and thrice: a number, never the same name.
    taken = {at("s_2024-05-01_090307.ram"), at("s_2024-05-01_090307_2.ram")};
    EXPECT_EQ(ResolveDumpName({"s.ram", true, false, base}, "x", May1st(), isTaken).path,
              at("s_2024-05-01_090307_3.ram"));
    taken = {at("s_2024-05-01_090307.ram")};
    EXPECT_EQ(ResolveDumpName({"s.ram", true, false, base}, "x", May1st(), isTaken).path,
              at("s_2024-05-01_090307_2.ram"));
}

// A station's dumps, numbered: the name itself while it is free, then _2, _3
// before the extension; the stamp's own numbering when both are asked.
TEST(DumpName, NumberedForOneDumpOfManyNeverTakesANameThatIsThere)
{
    const std::string base = platform::Utf8FromPath(std::filesystem::temp_directory_path() / "zr-numbered");
    // In the system's own separators, as the resolver gives them ("out\\cart.ram" on Windows).
    const auto at = [&base](const std::string& name) {
        return platform::Utf8FromPath((platform::PathFromUtf8(base) / platform::PathFromUtf8(name)).make_preferred());
    };
    std::set<std::string> taken;
    const auto isTaken = [&taken](const std::string& path) { return taken.count(path) > 0; };
    const auto numbered = [&](std::optional<std::string> output, bool stamp, const std::string& defaultName) {
        return ResolveDumpName({std::move(output), stamp, false, base, true}, defaultName, May1st(), isTaken).path;
    };
    EXPECT_EQ(numbered(std::nullopt, false, "ZR DEMO CART.zr"), at("ZR DEMO CART.zr"));
    taken = {at("ZR DEMO CART.zr")};
    EXPECT_EQ(numbered(std::nullopt, false, "ZR DEMO CART.zr"), at("ZR DEMO CART_2.zr"));
    taken = {at("out/cart.ram"), at("out/cart_2.ram"), at("out/cart_3.ram")};
    EXPECT_EQ(numbered("out/", false, "cart.ram"), at("out/cart_4.ram"));
    taken = {at("noext")};
    EXPECT_EQ(numbered("noext", false, "x"), at("noext_2"));
    taken = {at("s_2024-05-01_090307.ram")};
    EXPECT_EQ(numbered("s.ram", true, "x"), at("s_2024-05-01_090307_2.ram"));
    // Without numbered, a name that is there is still the name (ChooseDumpFile refuses it).
    taken = {at("game.zr")};
    EXPECT_EQ(ResolveDumpName({"game.zr", false, false, base}, "x", May1st(), isTaken).path, at("game.zr"));
}

// Compared as files: the dump's final name against the log, the image, the
// cart's files and standard output, whichever way each is spelled.
TEST(DumpClash, TheRunsOtherFilesByIdentity)
{
    test::TempDir dir;
    const auto at = [&dir](const std::string& name) { return platform::Utf8FromPath(dir.Path() / name); };
    test::WriteFileBytes(at("run.log"), {'o', 'l', 'd'});
    test::WriteFileBytes(at("game.bin"), {1});
    test::WriteFileBytes(at("out.txt"), {});
    std::filesystem::create_directory(dir.Path() / "sub");
    std::error_code noLinks;
    std::filesystem::create_symlink("run.log", dir.Path() / "link.zr", noLinks);
    RunFiles files{Parse({"--simulate=" + at("cart")}), at("run.log"), at("game.bin"),
                   [&](int which, const std::string& path) {
                       return which == 1 && platform::SameFile(path, at("out.txt"));
                   }};
    struct Case {
        std::string dump;
        std::optional<std::string> clash;
    } cases[] = {
        {at("run.log"), "the log file (--log)"},
        {at("sub/../run.log"), "the log file (--log)"},
        {at("game.bin"), "the image being written"},
        {at("cart/rom.bin"), "the simulated cart's ROM file"},
        {at("out.txt"), "where standard output goes"},
        {at("dump.zr"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DumpClash(files, c.dump), c.clash) << c.dump;
    if (!noLinks) {
        EXPECT_EQ(DumpClash(files, at("link.zr")), "the log file (--log)");
    }

    // The log against the same, and where standard output goes (the log's lines or the JSON).
    const auto logAt = [&files](const std::string& log) {
        RunFiles with = files;
        with.log = log;
        return with;
    };
    EXPECT_EQ(LogClash(logAt(at("x.log")), at("sub/../x.log")), "the dump file (-o)");
    EXPECT_EQ(LogClash(logAt(at("out.txt")), std::nullopt), "where standard output goes");
    EXPECT_EQ(LogClash(logAt(at("game.bin")), std::nullopt), "the image being written");
    EXPECT_EQ(LogClash(logAt(at("cart/sram.bin")), std::nullopt), "the simulated cart's SRAM file");
    EXPECT_EQ(LogClash(logAt(at("x.log")), at("y.zr")), std::nullopt);
}

// The choice decides on the name the dump takes: a clash is a usage error
// that touches nothing; an existing file needs --force; -o DIR/ makes DIR.
TEST(DumpChoice, DecidedOnTheNameTheDumpTakes)
{
    test::TempDir dir;
    const std::string base = platform::Utf8FromPath(dir.Path());
    const auto at = [&dir](const std::string& name) { return platform::Utf8FromPath(dir.Path() / name); };
    test::WriteFileBytes(at("ZR DEMO CART.zr"), {'o', 'l', 'd'});
    RunFiles files{Parse({"--simulate"}), at("ZR DEMO CART.zr"), std::nullopt, {}};

    const DumpChoice onLog = ChooseDumpFile({std::nullopt, false, true, base}, "ZR DEMO CART.zr", May1st(), files);
    EXPECT_FALSE(onLog.path);
    EXPECT_TRUE(onLog.usage);
    EXPECT_EQ(onLog.refusal, at("ZR DEMO CART.zr") + " is the log file (--log); nothing was written");

    files.log.reset();
    const DumpChoice exists = ChooseDumpFile({std::nullopt, false, false, base}, "ZR DEMO CART.zr", May1st(), files);
    EXPECT_FALSE(exists.path);
    EXPECT_FALSE(exists.usage);
    EXPECT_NE(exists.refusal.find("already exists"), std::string::npos);
    EXPECT_EQ(ChooseDumpFile({std::nullopt, false, true, base}, "ZR DEMO CART.zr", May1st(), files).path,
              at("ZR DEMO CART.zr"));

    const DumpChoice made = ChooseDumpFile({"a/b/", false, false, base}, "cart.ram", May1st(), files);
    ASSERT_TRUE(made.path) << made.refusal;
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "a" / "b"));
    EXPECT_EQ(platform::PathFromUtf8(*made.path), dir.Path() / "a" / "b" / "cart.ram");
    // Without the separator a missing folder is not made: the file's name is the user's.
    const DumpChoice plain = ChooseDumpFile({"c/d", false, false, base}, "cart.ram", May1st(), files);
    EXPECT_EQ(platform::PathFromUtf8(*plain.path), dir.Path() / "c" / "d");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "c"));
    // A refused name makes no folder.
    files.log = at("e/cart.ram");
    EXPECT_TRUE(ChooseDumpFile({"e/", false, false, base}, "cart.ram", May1st(), files).usage);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "e"));
}

}  // namespace
}  // namespace zr
