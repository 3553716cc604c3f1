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

// name made absolute: a relative one is taken in base (the current folder when
// base is empty), by the system's own rules for its names. UTF-8 in and out;
// nothing is looked up on the disk.
std::string AbsolutePath(const std::string& name, const std::string& base);

// The program's arguments after its name, as UTF-8. Throws
// std::invalid_argument when one is not text (a usage error).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace zr::platform
