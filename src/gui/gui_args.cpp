/*
 * Splits the window's command line into Qt's own options, which are passed on untouched, and the
 * shared port options, which ParsePortOptionAt reads. Help and version are only noted during the
 * loop, so an unknown option beside them still throws. The checks on the port options as a whole
 * run last, and only when the window is to open. Errors the shared parser throws as
 * std::invalid_argument leave here as GuiUsageError.
 */
#include "gui/gui_args.h"

#include <array>
#include <string_view>

namespace zr {
namespace {

// The options QGuiApplication and QApplication take from the command line.
constexpr std::array<std::string_view, 13> kQtOptionsWithValue = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
    "-qwindowtitle", "-session", "-display", "-geometry", "-style", "-stylesheet", "-qmljsdebugger",
};
constexpr std::array<std::string_view, 5> kQtFlags = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};

bool IsOneOf(std::string_view arg, std::span<const std::string_view> names)
{
    for (const auto name : names)
        if (arg == name)
            return true;
    return false;
}

// "-style=Fusion": the name before the "=", when it is one that takes a value.
bool IsQtOptionWithJoinedValue(std::string_view arg)
{
    // Split at the first "=", so a value may hold more of them: "-stylesheet=a=b" has the name
    // "-stylesheet". A flag with a joined value, such as "-sync=1", is not taken as Qt's.
    const auto equals = arg.find('=');
    return equals != std::string_view::npos && IsOneOf(arg.substr(0, equals), kQtOptionsWithValue);
}

}  // namespace

GuiCommand ParseGuiArgs(std::span<const std::string> args)
{
    GuiCommand cmd;
    OptionsGiven given;  // the shared options, given at most once where they may not repeat
    bool help = false, version = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (IsOneOf(arg, kQtOptionsWithValue)) {
            // The next argument is the value whatever it looks like: "-style --help" hands
            // "--help" to Qt and shows no help.
            if (i + 1 >= args.size())
                throw GuiUsageError("option " + arg + " needs a value");
            // main skips its own search for a display when this is set.
            cmd.qtNamesDisplay = cmd.qtNamesDisplay || arg == "-platform" || arg == "-display";
            cmd.qtArgs.push_back(arg);
            cmd.qtArgs.push_back(args[++i]);
        } else if (IsOneOf(arg, kQtFlags) || IsQtOptionWithJoinedValue(arg)) {
            // The joined form is one argument, so the name is tested as a prefix here.
            cmd.qtNamesDisplay = cmd.qtNamesDisplay || arg.starts_with("-platform=") || arg.starts_with("-display=");
            cmd.qtArgs.push_back(arg);
        } else {
            std::size_t taken = 0;
            try {
                taken = ParsePortOptionAt(args, i, cmd.port, &given);
            } catch (const std::invalid_argument& e) {
                throw GuiUsageError(e.what());
            }
            // Must come before the subtraction below, where an unsigned 0 - 1 would wrap.
            if (taken == 0)
                throw GuiUsageError("unknown option '" + arg + "'");
            // The loop's own ++i covers the option itself: for an option and its value, taken is 2
            // and i moves on by 1 here.
            i += taken - 1;
        }
    }
    // Help wins when both were given, and neither needs the port options to fit together.
    if (help) {
        cmd.kind = GuiCommandKind::Help;
    } else if (version) {
        cmd.kind = GuiCommandKind::Version;
    } else {
        try {
            CheckPortOptions(cmd.port);
        } catch (const std::invalid_argument& e) {
            throw GuiUsageError(e.what());
        }
        // The window drives one cart at a time; the command line runs several.
        if (!cmd.port.sim.moreCarts.empty())
            throw GuiUsageError("the window uses one simulated cart: give --simulate once (zrcart runs several)");
        if (!cmd.port.moreDevices.empty())
            throw GuiUsageError("the window uses one cart: give --device once (zrcart runs several)");
    }
    return cmd;
}

std::string GuiUsageText()
{
    std::string text =
        "Usage: zrcart-gui [options]\n"
        "Opens the ZR USB FLASH Cart window.\n"
        "\n"
        "Options:\n";
    text += PortOptionsHelp();
    text +=
        "  -h, --help             show this help\n"
        "  --version              show the version\n"
        "Qt's own options (-platform NAME, -style NAME, -display HOST:N, ...) go to Qt.\n";
    return text;
}

}  // namespace zr
