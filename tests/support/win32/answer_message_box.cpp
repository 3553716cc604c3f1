// answer_message_box TITLE [SECONDS]: waits (10 s unless told) for a message
// box of that title on the desktop, writes its text to stdout as UTF-8 and
// presses its OK button, as a user reading it would. Exits 1, having written
// nothing, when no such box comes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring Wide(const char* text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
    return wide;
}

std::string Utf8(const std::wstring& wide)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}

// The box's text is its one static control that holds text (the icon is the other).
BOOL CALLBACK TakeText(HWND child, LPARAM into)
{
    wchar_t kind[16] = {};
    GetClassNameW(child, kind, 16);
    const int length = GetWindowTextLengthW(child);
    if (lstrcmpiW(kind, L"Static") != 0 || length == 0)
        return TRUE;
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(child, text.data(), length + 1)));
    *reinterpret_cast<std::wstring*>(into) = text;
    return FALSE;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: answer_message_box TITLE [SECONDS]\n", stderr);
        return 2;
    }
    const std::wstring title = Wide(argv[1]);
    const DWORD bound = (argc > 2 ? static_cast<DWORD>(std::atoi(argv[2])) : 10) * 1000;
    const DWORD started = GetTickCount();
    HWND box = nullptr;
    // A message box is a dialog, of the dialog class #32770.
    while (!(box = FindWindowW(L"#32770", title.c_str()))) {
        if (GetTickCount() - started > bound)
            return 1;
        Sleep(50);
    }
    std::wstring text;
    // The box may not have its controls the moment it is found.
    while (text.empty() && GetTickCount() - started <= bound) {
        EnumChildWindows(box, TakeText, reinterpret_cast<LPARAM>(&text));
        if (text.empty())
            Sleep(50);
    }
    const std::string out = Utf8(text);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    return text.empty() ? 1 : 0;
}
