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

bool Usable(HANDLE h)
{
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// The starting program's console, when it has one; the text as UTF-16 with
// the console's line ends.
bool SayOnParentConsole(std::string_view text)
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    bool said = false;
    if (console != INVALID_HANDLE_VALUE) {
        std::wstring wide = win32::Wide(text);
        // cmd has printed its prompt already: a line of its own first.
        wide.insert(0, L"\r\n");
        DWORD written = 0;
        said = WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
        CloseHandle(console);
    }
    FreeConsole();
    return said;
}

}  // namespace

void SayWithoutWindow(std::string_view text, bool error)
{
    if (Usable(GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE))) {
        std::ostream& stream = error ? std::cerr : std::cout;
        stream << text;
        stream.flush();
        return;
    }
    if (SayOnParentConsole(text))
        return;
    std::string shown(text);
    while (!shown.empty() && shown.back() == '\n')
        shown.pop_back();
    MessageBoxW(nullptr, win32::Wide(shown).c_str(), L"zrcart-gui",
                MB_OK | MB_SETFOREGROUND | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace zr::platform
