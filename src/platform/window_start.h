#pragma once

namespace zr::platform {

// What the window's start-up needs of the platform.

// A write past the file-size limit fails, which Read reports, instead of
// ending the process (where the platform has such a limit).
void IgnoreFileSizeLimit();

// Whether a window can be shown at all: where windows go through a display
// server, one must be named in the environment (or a Qt platform chosen); a
// Windows desktop is always there.
bool DisplayAvailable();

}  // namespace zr::platform
