#include "platform/path.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/text.h"

namespace zr::platform {

// A path built from narrow text would be read in the ANSI code page; char8_t text is UTF-8.
std::filesystem::path PathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// argv is in the ANSI code page, which loses every character outside it; the
// wide command line has them all.
std::vector<std::string> CommandLineArguments(int, char**)
{
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return args;
    for (int i = 1; i < count; ++i)
        args.push_back(win32::Utf8(wide[i]));
    LocalFree(wide);
    return args;
}

}  // namespace zr::platform
