#pragma once

#include <filesystem>
#include <optional>

namespace zr::platform {

// The user's folder of lists of known-good dumps: $XDG_DATA_HOME/zrcart/dat
// (~/.local/share/zrcart/dat when that is unset), or %APPDATA%\zrcart\dat on
// Windows. nullopt when the system names no such place (no home folder).
std::optional<std::filesystem::path> KnownDumpsFolder();

}  // namespace zr::platform
