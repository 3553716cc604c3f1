#include "platform/path.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <stdexcept>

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

namespace {

bool Slash(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// "C:\x", "\\server\share\x", "\\?\C:\x": the forms that name one place
// whatever the current folder and drive.
bool FullyQualified(std::wstring_view name)
{
    if (name.size() >= 2 && Slash(name[0]) && Slash(name[1]))
        return true;
    return name.size() >= 3 && name[1] == L':' && Slash(name[2]);
}

// "C:" of "C:\x", "\\server\share" of "\\server\share\x".
std::wstring Root(const std::wstring& full)
{
    if (full.size() >= 2 && full[1] == L':')
        return full.substr(0, 2);
    std::size_t at = full.find_first_of(L"\\/", 2);
    if (at != std::wstring::npos)
        at = full.find_first_of(L"\\/", at + 1);
    return full.substr(0, at);
}

std::wstring FullPath(const std::wstring& name)
{
    // The \\?\ forms are taken as they are, without the usual changes to the name.
    if (name.starts_with(L"\\\\?\\"))
        return name;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0)
            return name;
        if (n < full.size()) {
            full.resize(n);
            return full;
        }
        full.resize(n);
    }
}

}  // namespace

namespace win32 {

// Names of MAX_PATH characters or more reach the file calls in their long
// forms, "\\?\C:\x" and "\\?\UNC\server\share\x", which are taken without the
// usual changes: so the name is made whole first.
std::wstring FileCallName(std::string_view utf8)
{
    std::wstring wide = Wide(utf8);
    if (wide.size() < MAX_PATH - 12 || wide.starts_with(L"\\\\?\\"))
        return wide;
    wide = FullPath(wide);
    if (wide.size() >= 3 && wide[1] == L':' && Slash(wide[2]))
        return L"\\\\?\\" + wide;
    if (wide.size() >= 2 && Slash(wide[0]) && Slash(wide[1]) && !wide.starts_with(L"\\\\.\\"))
        return L"\\\\?\\UNC\\" + wide.substr(2);
    return wide;
}

}  // namespace win32

std::string AbsolutePath(const std::string& name, const std::string& base)
{
    const std::wstring wide = win32::Wide(name);
    if (base.empty() || FullyQualified(wide))
        return win32::Utf8(FullPath(wide));
    // Relative to base: a name from the root ("\x") takes base's drive, others base itself.
    std::wstring full = FullPath(win32::Wide(base));
    if (!wide.empty() && Slash(wide[0]))
        return win32::Utf8(FullPath(Root(full) + wide));
    if (wide.size() >= 2 && wide[1] == L':')  // "C:x", relative on another drive: the system decides
        return win32::Utf8(FullPath(wide));
    if (!full.empty() && !Slash(full.back()))
        full += L'\\';
    return win32::Utf8(FullPath(full + wide));
}

// argv is in the ANSI code page, which loses every character outside it; the
// wide command line has them all. A half of a surrogate pair is no character
// and is refused rather than changed into another.
std::vector<std::string> CommandLineArguments(int, char**)
{
    std::vector<std::string> args;
    int count = 0;
    const std::unique_ptr<wchar_t*, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                                &LocalFree);
    if (!wide)
        return args;
    for (int i = 1; i < count; ++i) {
        const std::optional<std::string> arg = win32::StrictUtf8(wide.get()[i]);
        if (!arg)
            throw std::invalid_argument("argument " + std::to_string(i) + " is not valid Unicode text");
        args.push_back(*arg);
    }
    return args;
}

}  // namespace zr::platform
