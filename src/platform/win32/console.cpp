#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include "platform/win32/text.h"

#include "platform/win32/text.h"

namespace zr::platform {

namespace {

// What a console process ended by Ctrl-C exits with.
constexpr UINT kInterruptedExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

volatile std::sig_atomic_t* gFlag = nullptr;
const char* gNote = "";
const char* gLateNote = "";
DWORD gGraceMs = 0;
volatile LONG gInterrupts = 0;
volatile LONG gWatched = 0;

// A stream to a console: the program's UTF-8 goes out as UTF-16 through
// WriteConsoleW, whatever the console's code page, which stays as the user
// set it. A character cut between two writes waits for its other bytes.
class ConsoleBuffer final : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        pending_ += traits_type::to_char_type(c);
        if (pending_.size() >= 4096 && sync() != 0)
            return traits_type::eof();
        return c;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        pending_.append(s, static_cast<std::size_t>(n));
        if (pending_.size() >= 4096 && sync() != 0)
            return 0;
        return n;
    }

    int sync() override
    {
        const std::size_t whole = WholeCharacters();
        const std::wstring wide = win32::Wide(std::string_view(pending_).substr(0, whole));
        pending_.erase(0, whole);
        for (std::size_t at = 0; at < wide.size();) {
            DWORD written = 0;
            const DWORD n = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
            if (!WriteConsoleW(console_, wide.data() + at, n, &written, nullptr) || written == 0)
                return -1;
            at += written;
        }
        return 0;
    }

private:
    // The bytes before a UTF-8 sequence that the text does not finish yet.
    std::size_t WholeCharacters() const
    {
        const std::size_t size = pending_.size();
        for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
            const auto c = static_cast<unsigned char>(pending_[size - back]);
            if ((c & 0xC0) == 0x80)
                continue;  // a continuation byte: look further back for its lead
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return length > back ? size - back : size;
        }
        return size;
    }

    HANDLE console_;
    std::string pending_;
};

void WriteToConsole(DWORD which, std::ostream& stream)
{
    // Never freed: the streams flush once more as the program ends.
    stream.rdbuf(new ConsoleBuffer(GetStdHandle(which)));
}

// Runs on a thread of its own that the system starts for each Ctrl-C.
BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    if (InterlockedExchange(&gInterrupts, 1) != 0 || gWatched == 0) {
        // Left to itself the system would end the process with status 0 under some consoles.
        TerminateProcess(GetCurrentProcess(), kInterruptedExit);
        return TRUE;
    }
    if (gFlag)
        *gFlag = 1;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), gNote, static_cast<DWORD>(std::strlen(gNote)), &written, nullptr);
    // This thread is the handler's own: it may wait out the grace, and the process ends before it unless stuck.
    Sleep(gGraceMs);
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), gLateNote, static_cast<DWORD>(std::strlen(gLateNote)), &written,
              nullptr);
    TerminateProcess(GetCurrentProcess(), kInterruptedExit);
    return TRUE;
}

bool IsConsole(DWORD which)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

void PrepareStandardStreams()
{
    // Text mode would turn every "\n" of the log into "\r\n".
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The program writes UTF-8: to a console as text in UTF-16, so that its
    // code page needs no change (a change that a Ctrl-C would leave behind);
    // to pipes and files the bytes as they are.
    if (IsConsole(STD_OUTPUT_HANDLE))
        WriteToConsole(STD_OUTPUT_HANDLE, std::cout);
    if (IsConsole(STD_ERROR_HANDLE))
        WriteToConsole(STD_ERROR_HANDLE, std::cerr);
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

bool StderrMovesCursor()
{
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(err, &mode))
        return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
        return true;
    // Windows 10 and later take them once asked to.
    return SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void InstallInterruptHandler(volatile std::sig_atomic_t* flag, const char* note, std::chrono::seconds grace,
                             const char* lateNote)
{
    gFlag = flag;
    gNote = note;
    gLateNote = lateNote;
    gGraceMs = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(grace).count());
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void WatchInterrupts()
{
    InterlockedExchange(&gWatched, 1);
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
