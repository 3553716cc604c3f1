#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "setup/port_options.h"

namespace zr {

enum class GuiCommandKind { Run, Help, Version };

struct GuiCommand {
    GuiCommandKind kind = GuiCommandKind::Run;
    PortOptions port;
    // Qt's own options (-platform, -style, -display, ...), with their values, in order.
    std::vector<std::string> qtArgs;
    bool qtNamesDisplay = false;  // -platform or -display was among them
};

// A command line of the window that does not make sense; the message says why.
class GuiUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// args excludes the program name. Nothing is opened or made here, so a bad
// option ends the program before any window or box.
GuiCommand ParseGuiArgs(std::span<const std::string> args);

std::string GuiUsageText();

}  // namespace zr
