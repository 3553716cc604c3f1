/*
 * Gives the Windows answers to the questions the tests ask about their platform. The reason
 * strings here are non-empty, so a test that reads one can skip with it, and the functions behind
 * them return false without touching anything. Only UnprivilegedScope examines the system, by
 * trying to write to a file it has marked read-only.
 */
#include "support/test_platform.h"

#include <windows.h>

#include "platform/win32/text.h"

namespace zr::test {

const char* const kNoFifoReason = "Windows has no named pipes in the file system";
const char* const kNoControlCodesInNamesReason = "Windows file names cannot hold control codes";
const char* const kNoFolderLockReason = "Windows decides by access lists, not by a folder's permission bits";
const char* const kNoNameTooLongReason = "Windows reports a name past the length limit as one that is not there";
const bool kBackslashSeparates = true;
const char* const kNoAbruptEndReason = "Windows has no fork to run a test's body in a child";

bool RunThenDieAbruptly(const std::function<void()>&)
{
    return false;
}

bool MakeFifo(const std::string&)
{
    return false;
}

bool LockFolder(const std::string&)
{
    return false;
}

bool UnlockFolder(const std::string&)
{
    return false;
}

std::string MissingFolderText()
{
    // A missing folder has its own error code, apart from ERROR_FILE_NOT_FOUND for a missing file.
    return platform::win32::ErrorText(ERROR_PATH_NOT_FOUND);
}

FileSizeLimit::FileSizeLimit(std::uint64_t)
{
    unavailable_ = "Windows has no per-process file size limit";
}

FileSizeLimit::~FileSizeLimit() = default;

// A read-only file is read-only for every user here, the administrator too;
// but not under wine run as root, which the probe finds out.
UnprivilegedScope::UnprivilegedScope()
{
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t probe[MAX_PATH + 1] = {};
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"zro", 0, probe))
        return;
    SetFileAttributesW(probe, FILE_ATTRIBUTE_READONLY);
    // GetTempFileNameW has already created the probe, so OPEN_EXISTING finds it; an open that
    // succeeds shows the read-only attribute does not bind this user.
    const HANDLE h = CreateFileW(probe, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        unavailable_ = "a read-only file is writable for this user (wine run as root)";
    }
    // Windows refuses to delete a read-only file, so the attribute goes first.
    SetFileAttributesW(probe, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(probe);
}

UnprivilegedScope::~UnprivilegedScope() = default;

}  // namespace zr::test
