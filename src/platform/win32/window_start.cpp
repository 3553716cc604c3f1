#include "platform/window_start.h"

#include <windows.h>

#include <iostream>
#include <string>

#include "platform/win32/text.h"

namespace zr::platform {

// Files have no size limit that ends the process.
void IgnoreFileSizeLimit() {}

bool DisplayAvailable()
{
    return true;
}

namespace {

// Text for a console as UTF-16, whatever the console's code page.
bool SayOnConsole(HANDLE console, std::string_view text)
{
    const std::wstring wide = win32::Wide(text);
    DWORD written = 0;
    return WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
}

// A pipe or a file it was started with (or a console it shares with the
// program that started it, as when cmd waits for it).
bool SayOnOwnStream(std::string_view text, bool error)
{
    const HANDLE h = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_UNKNOWN)
        return false;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode))
        return SayOnConsole(h, text);
    std::ostream& stream = error ? std::cerr : std::cout;
    stream << text;
    stream.flush();
    return !stream.fail();
}

// The starting program's console, when it has one. cmd that does not wait
// has printed its prompt already: the text begins on a line of its own.
bool SayOnParentConsole(std::string_view text)
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    bool said = false;
    if (console != INVALID_HANDLE_VALUE) {
        said = SayOnConsole(console, "\r\n" + std::string(text));
        CloseHandle(console);
    }
    FreeConsole();
    return said;
}

}  // namespace

void SayWithoutWindow(std::string_view text, bool error)
{
    if (SayOnOwnStream(text, error) || SayOnParentConsole(text))
        return;
    std::string shown(text);
    while (!shown.empty() && shown.back() == '\n')
        shown.pop_back();
    MessageBoxW(nullptr, win32::Wide(shown).c_str(), L"zrcart-gui",
                MB_OK | MB_SETFOREGROUND | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace zr::platform
