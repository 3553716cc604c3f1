#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zr::platform {

// std::filesystem::path takes narrow text in the system's code page on some
// platforms; these take and give UTF-8 on every one.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8FromPath(const std::filesystem::path& path);

// The program's arguments after its name, as UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace zr::platform
