/*
 * Passes path text through as bytes, joins relative names to a base folder and collects the
 * program's arguments.
 */
#include "platform/path.h"

namespace zr::platform {

// File names here are bytes, and UTF-8 by convention: nothing to convert.
std::filesystem::path PathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::string(text));
}

std::string Utf8FromPath(const std::filesystem::path& path)
{
    return path.string();
}

std::string AbsolutePath(const std::string& name, const std::string& base)
{
    std::filesystem::path path(name);
    if (path.is_relative()) {
        std::error_code ec;
        // "a.bin" in "/data" becomes "/data/a.bin"; any ".." stays in the text.
        path = (base.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(base)) / path;
    }
    return path.string();
}

std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    // With argc 0 there is no program name to skip, and the range is empty.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace zr::platform
