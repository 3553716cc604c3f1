// zrcart-gui as a program: its options, no display, and a start on the
// simulated cart; and the window it shows, drawn by zrcart-gui-screenshot
// after one Detect with the same options.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <utility>
#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace zr::test {
namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A program still running after the given seconds (a window that stays open,
// or a box waiting for an answer) shows as status 124.
constexpr int kStillRunning = 124;

ProgramRun Run(const std::string& program, const std::string& environment, const std::string& args, int seconds)
{
    TempDir dir;
    const std::string errFile = dir.File("stderr");
    const std::string command =
        environment + " timeout " + std::to_string(seconds) + " " + program + " " + args + " 2>" + errFile;
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return run;
}

ProgramRun RunGui(const std::string& environment, const std::string& args, int seconds = 30)
{
    return Run(ZRCART_GUI_BINARY, environment, args, seconds);
}

// The window after one Detect, drawn to a PNG.
ProgramRun RunScreenshot(const std::string& environment, const std::string& args)
{
    return Run(ZRCART_SCREENSHOT_BINARY, environment, args, 30);
}

// zrcart-gui opens its window and stays until it is closed: after a few
// seconds it is still running, and said nothing about a display.
void ExpectWindowStaysOpen(const std::string& environment, const std::string& args)
{
    const ProgramRun run = RunGui(environment, args, 3);
    EXPECT_EQ(run.status, kStillRunning) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find("display"), std::string::npos) << run.err;
}

long Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

const std::string kNoDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
const std::string kOffscreen = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen";

TEST(GuiMain, OptionsAndMissingDisplay)
{
    // Help and the version on stdout; a bad option is one line on stderr and
    // status 2, before any window or box (either would wait and show as 124).
    struct Case {
        const char* name;
        std::string environment;
        std::string args;
        int status;
        const char* outSays;  // nullptr: stdout stays empty
        const char* errSays;  // nullptr: stderr stays empty
    };
    const Case cases[] = {
        {"help", kNoDisplay, "--help", 0, "--simulate", nullptr},
        {"short help", kNoDisplay, "-h", 0, "Usage: zrcart-gui", nullptr},
        {"version", kNoDisplay, "--version", 0, "zrcart-gui ", nullptr},
        {"unknown option", kOffscreen, "--frobnicate", 2, nullptr, "--frobnicate"},
        {"unknown short option", kOffscreen, "-x", 2, nullptr, "'-x'"},
        {"no picture option", kOffscreen, "--simulate --screenshot=window.png", 2, nullptr, "--screenshot"},
        {"bad value", kOffscreen, "--sim-timing=warp", 2, nullptr, "warp"},
        {"simulated-cart option alone", kOffscreen, "--sim-timing=fullspeed", 2, nullptr, "only with --simulate"},
        {"Qt option without its value", kOffscreen, "--simulate -style", 2, nullptr, "-style"},
        {"device without a path", kOffscreen, "--simulate --device", 2, nullptr, "--device"},
        {"two simulated carts", kOffscreen, "--simulate --simulate", 2, nullptr, "give --simulate once"},
        {"two devices", kOffscreen, "--simulate --device=a --device=b", 2, nullptr, "give --device once"},
        {"no display", kNoDisplay, "--simulate", 1, nullptr, "no display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = RunGui(c.environment, c.args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        if (c.outSays)
            EXPECT_NE(run.out.find(c.outSays), std::string::npos) << run.out;
        else
            EXPECT_EQ(run.out, "");
        if (c.errSays) {
            EXPECT_NE(run.err.find(c.errSays), std::string::npos) << run.err;
            EXPECT_EQ(Lines(run.err), 1) << "one line: " << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
    // No display named, one that is not there, or a platform whose display is missing:
    // one line and status 1, never Qt's abort. -display goes to Qt like DISPLAY.
    const std::pair<std::string, std::string> unreachable[] = {
        {kNoDisplay, ""},
        {"env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:987", ""},
        {"env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb", ""},
        {kNoDisplay, "-display :987"},
    };
    for (const auto& [environment, args] : unreachable) {
        SCOPED_TRACE(environment + " " + args);
        const ProgramRun run = RunGui(environment, "--simulate " + args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("display"), std::string::npos) << run.err;
        EXPECT_EQ(Lines(run.out + run.err), 1) << "one line: " << run.err;
    }
}

TEST(GuiMain, StartsOnTheSimulatedCartAndDrawsItsWindow)
{
    ExpectWindowStaysOpen(kOffscreen, "--simulate");

    TempDir dir;
    const std::string png = dir.File("window.png");
    const ProgramRun run = RunScreenshot(kOffscreen, "--png=" + png + " --simulate");
    EXPECT_EQ(run.status, 0) << run.out;
    const QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull()) << run.out;
    EXPECT_EQ(image.width(), 529);
    EXPECT_GT(image.height(), 333);

    // tools/screenshot --dark: the same window under a dark palette (its face left of Label1).
    const std::string dark = dir.File("dark.png");
    const ProgramRun darkRun = RunScreenshot(kOffscreen, "--png=" + dark + " --dark --simulate");
    EXPECT_EQ(darkRun.status, 0) << darkRun.out;
    const QImage darkImage(QString::fromStdString(dark));
    ASSERT_FALSE(darkImage.isNull()) << darkRun.out;
    const QPoint face(4, image.height() - 333 + 40);
    EXPECT_GT(image.pixelColor(face).lightness(), 160);
    EXPECT_LT(darkImage.pixelColor(face).lightness(), 96);
}

TEST(GuiMain, QtsOwnOptionsReachQt)
{
    // No display in the environment: only -platform can make this start.
    ExpectWindowStaysOpen(kNoDisplay, "-platform offscreen -style=Fusion --simulate");
    TempDir dir;
    const std::string png = dir.File("window.png");
    const ProgramRun run = RunScreenshot(kNoDisplay, "--png=" + png + " -platform offscreen -style=Fusion --simulate");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(QImage(QString::fromStdString(png)).isNull()) << run.err;
}

// --device reaches the window's port: the chosen cart opens, another path
// opens nothing. (zrcart-gui's own Detect on the chosen cart: atspi_test.py.)
TEST(GuiMain, TheDeviceOptionChoosesTheCart)
{
    TempDir dir;
    const std::string simPath = "\\\\?\\usb#vid_03eb&pid_0004#sim-1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    for (const bool chosen : {true, false}) {
        SCOPED_TRACE(chosen ? "the simulated cart" : "another path");
        const std::string trace = dir.File(chosen ? "chosen.txt" : "other.txt");
        const std::string device = chosen ? simPath : simPath + "x";
        const ProgramRun run = RunScreenshot(kOffscreen, "--png=" + dir.File("w.png") + " --simulate --trace=" + trace +
                                                             " --device '" + device + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        std::ifstream in(trace);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(text.find("open \\PIPE00 ok") != std::string::npos, chosen) << text;
        if (!chosen) {
            EXPECT_EQ(text, "");
        }
    }
}

}  // namespace
}  // namespace zr::test
