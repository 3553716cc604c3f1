#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "dat/known_dumps.h"

namespace zr {

// The lists of known dumps a command looks in: each --dat FILE (resolved by
// resolve), then every *.dat and *.xml of folder, by name. A list that does
// not read is one line to say, and the others go on.
KnownDumps LoadKnownDumps(const std::vector<std::string>& dats, const std::optional<std::filesystem::path>& folder,
                          const std::function<std::filesystem::path(const std::string&)>& resolve,
                          const std::function<void(const std::string&)>& say);

// What the lists say of one file.
struct KnownDumpVerdict {
    std::size_t listed = 0;        // entries in all the lists
    DumpMatch match;
    std::uint64_t matchedBytes = 0;  // Good, Differs: the whole file, or its first game-size bytes
    std::uint64_t fileBytes = 0;
};

// The whole file first, then its first gameSize bytes when those are fewer.
KnownDumpVerdict CheckKnownDump(const KnownDumps& lists, std::span<const std::uint8_t> data,
                                const FileChecksums& whole, std::size_t gameSize);

// "known good: NAME (from LIST)", "no match in N known dumps", ...
std::string VerdictLine(const KnownDumpVerdict& verdict);

}  // namespace zr
