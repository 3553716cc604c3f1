#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zr {

// name with "_YYYY-MM-DD_HHMMSS" of local before its extension ("game.zr"
// -> "game_2024-05-01_093000.zr"); at the end when it has none.
std::string StampedName(std::string_view name, const std::tm& local);

// The file a dump goes to: -o FILE, or defaultName when there is no -o, or
// defaultName inside -o's folder when -o names an existing folder; with
// stamp, the time put into the file's name. resolve makes a name absolute.
std::filesystem::path DumpOutputPath(const std::optional<std::string>& output, std::string_view defaultName,
                                     bool stamp, const std::tm& local,
                                     const std::function<std::filesystem::path(const std::string&)>& resolve);

}  // namespace zr
