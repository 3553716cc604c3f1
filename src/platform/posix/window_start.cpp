/*
 * Covers what a windowed program needs before its window: signals, a display check and plain text
 * output.
 */
#include "platform/window_start.h"

#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <iostream>

namespace zr::platform {

void IgnoreFileSizeLimit()
{
    // A write past the limit then fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool DisplayAvailable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        // A variable set to nothing counts as unset.
        if (value && *value)
            return true;
    }
    return false;
}

void SayWithoutWindow(std::string_view text, bool error)
{
    std::ostream& stream = error ? std::cerr : std::cout;
    stream << text;
    stream.flush();
}

}  // namespace zr::platform
