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

// The argc and argv QApplication takes: the program's name, then Qt's own
// options. QApplication keeps pointers into them for its whole life.
class QtArguments {
public:
    QtArguments(const char* program, const std::vector<std::string>& qtArgs) : args_{program}
    {
        args_.insert(args_.end(), qtArgs.begin(), qtArgs.end());
        for (std::string& arg : args_)
            argv_.push_back(arg.data());
        argv_.push_back(nullptr);
        argc_ = static_cast<int>(args_.size());
    }
    QtArguments(const QtArguments&) = delete;
    QtArguments& operator=(const QtArguments&) = delete;
    int& Count() { return argc_; }
    char** Values() { return argv_.data(); }

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    int argc_ = 0;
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
