#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/text.h"

namespace zr::platform {

namespace {

// What a console process ended by Ctrl-C exits with.
constexpr UINT kInterruptedExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

volatile std::sig_atomic_t* gFlag = nullptr;
const char* gNote = "";
volatile LONG gInterrupts = 0;
UINT gConsoleOutputPage = 0;

// Runs on a thread of its own that the system starts for each Ctrl-C.
BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    if (InterlockedExchange(&gInterrupts, 1) != 0) {
        // Left to itself the system would end the process with status 0 under some consoles.
        TerminateProcess(GetCurrentProcess(), kInterruptedExit);
        return TRUE;
    }
    if (gFlag)
        *gFlag = 1;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), gNote, static_cast<DWORD>(std::strlen(gNote)), &written, nullptr);
    return TRUE;
}

bool IsConsole(DWORD which)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

void RestoreConsoleOutputPage()
{
    SetConsoleOutputCP(gConsoleOutputPage);
}

}  // namespace

void PrepareStandardStreams()
{
    // Text mode would turn every "\n" of the log into "\r\n".
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The program writes UTF-8; a console shows it as such only on that code page.
    if (IsConsole(STD_OUTPUT_HANDLE) || IsConsole(STD_ERROR_HANDLE)) {
        gConsoleOutputPage = GetConsoleOutputCP();
        if (gConsoleOutputPage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
            std::atexit(RestoreConsoleOutputPage);
    }
    // Broken pipes and full disks already come back as failed writes here.
}

bool StderrIsTerminal()
{
    return IsConsole(STD_ERROR_HANDLE);
}

bool StandardStreamIs(int which, const std::string& path)
{
    // Only a file on a disk keeps what is written to it; a console or a pipe has no identity to compare.
    const HANDLE stream = GetStdHandle(which == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE || GetFileType(stream) != FILE_TYPE_DISK)
        return false;
    BY_HANDLE_FILE_INFORMATION streamInfo{};
    if (!GetFileInformationByHandle(stream, &streamInfo))
        return false;
    const HANDLE named = CreateFileW(win32::Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION namedInfo{};
    const bool looked = GetFileInformationByHandle(named, &namedInfo) != 0;
    CloseHandle(named);
    return looked && streamInfo.dwVolumeSerialNumber == namedInfo.dwVolumeSerialNumber &&
           streamInfo.nFileIndexHigh == namedInfo.nFileIndexHigh && streamInfo.nFileIndexLow == namedInfo.nFileIndexLow;
}

int StderrColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void InstallInterruptHandler(volatile std::sig_atomic_t* flag, const char* note)
{
    gFlag = flag;
    gNote = note;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool Interrupted()
{
    return gInterrupts != 0;
}

void EndByInterrupt()
{
    std::fflush(nullptr);
    ExitProcess(kInterruptedExit);
}

}  // namespace zr::platform
