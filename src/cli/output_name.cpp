/*
 * Settles the path a dump is written to, and puts the time into its file name when asked.
 */
#include "cli/output_name.h"

#include <cstdio>
#include <system_error>

#include "platform/path.h"

namespace zr {

std::string StampedName(std::string_view name, const std::tm& local)
{
    char stamp[80];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 give 2024-05.
    std::snprintf(stamp, sizeof stamp, "_%04d-%02d-%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // The extension is what follows the last dot, unless the dot starts the name.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(name) + stamp;
    return std::string(name.substr(0, dot)) + stamp + std::string(name.substr(dot));
}

std::filesystem::path DumpOutputPath(const std::optional<std::string>& output, std::string_view defaultName,
                                     bool stamp, const std::tm& local,
                                     const std::function<std::filesystem::path(const std::string&)>& resolve)
{
    std::filesystem::path path = resolve(output ? *output : std::string(defaultName));
    std::error_code ec;
    // A path that does not exist is no directory, so it is taken as the file's own name.
    if (output && std::filesystem::is_directory(path, ec))
        path /= platform::PathFromUtf8(defaultName);
    // Done last, so that the stamp lands in the final file name, be it from -o or the default, and
    // not in the folder's.
    if (stamp)
        path.replace_filename(platform::PathFromUtf8(StampedName(platform::Utf8FromPath(path.filename()), local)));
    return path;
}

}  // namespace zr
