// zrcart-gui as a program: its options, no display, and a start on the simulated cart.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QImage>
#include <array>
#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace zr::test {
namespace {

struct ProgramRun {
    int status = -1;
    std::string out;  // stdout and stderr together
};

ProgramRun RunGui(const std::string& environment, const std::string& args)
{
    const std::string command = environment + " " ZRCART_GUI_BINARY " " + args + " 2>&1";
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
    return run;
}

const std::string kNoDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
const std::string kOffscreen = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen";

TEST(GuiMain, OptionsAndMissingDisplay)
{
    struct Case {
        const char* name;
        std::string environment;
        std::string args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"help", kNoDisplay, "--help", 0, "--simulate"},
        {"version", kNoDisplay, "--version", 0, "zrcart-gui "},
        {"unknown option", kOffscreen, "--frobnicate", 2, "--frobnicate"},
        {"bad value", kOffscreen, "--sim-timing=warp", 2, "warp"},
        {"no display", kNoDisplay, "--simulate", 1, "no display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = RunGui(c.environment, c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
    // No display named, one that is not there, or a platform whose display is missing:
    // one line and status 1, never Qt's abort.
    const std::string unreachable[] = {
        kNoDisplay,
        "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:987",
        "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb",
    };
    for (const std::string& environment : unreachable) {
        SCOPED_TRACE(environment);
        const ProgramRun run = RunGui(environment, "--simulate");
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("display"), std::string::npos) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << "one line: " << run.out;
    }
}

TEST(GuiMain, StartsOnTheSimulatedCartAndDrawsItsWindow)
{
    TempDir dir;
    const std::string png = dir.File("window.png");
    const ProgramRun run = RunGui(kOffscreen, "--simulate --screenshot=" + png);
    EXPECT_EQ(run.status, 0) << run.out;
    const QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull()) << run.out;
    EXPECT_EQ(image.width(), 529);
    EXPECT_GT(image.height(), 333);
}

}  // namespace
}  // namespace zr::test
