#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dat/known_dumps.h"

namespace zr {

// The lists a command looks in, and whether every one it was given read.
struct LoadedKnownDumps {
    KnownDumps lists;
    // The line said of the first list named by the user (not found in the
    // folder) that did not read; "" when each one read.
    std::string givenUnread;
};

// Each of given (resolved by resolve), then every *.dat and *.xml of folder,
// by name; a file met twice (by its identity, not its name) is read once. A
// list that does not read is one line to say ("list of known dumps NAME:
// why"), and the others go on.
LoadedKnownDumps LoadKnownDumps(const std::vector<std::string>& given,
                                const std::optional<std::filesystem::path>& folder,
                                const std::function<std::filesystem::path(const std::string&)>& resolve,
                                const std::function<void(const std::string&)>& say);

}  // namespace zr
