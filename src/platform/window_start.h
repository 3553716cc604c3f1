#pragma once

#include <string_view>

namespace zr::platform {

// What the window's start-up needs of the platform.

// A write past the file-size limit fails, which Read reports, instead of
// ending the process (where the platform has such a limit).
void IgnoreFileSizeLimit();

// Whether a window can be shown at all: where windows go through a display
// server, one must be named in the environment (or a Qt platform chosen); a
// Windows desktop is always there.
bool DisplayAvailable();

// What the window program says instead of opening its window (--help,
// --version, a usage error): on its standard output (or error) where it has
// one. A Windows window program started from a shortcut, or from cmd (which
// does not wait for it), has none: there it goes to the console of the
// program that started it, and failing that into a message box.
void SayWithoutWindow(std::string_view text, bool error);

}  // namespace zr::platform
