#include "platform/data_folder.h"

#include <cstdlib>

namespace zr::platform {

std::optional<std::filesystem::path> KnownDumpsFolder()
{
    // The XDG base directory rules: a relative XDG_DATA_HOME is ignored.
    std::filesystem::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return base / "zrcart" / "dat";
}

}  // namespace zr::platform
