#include "platform/file.h"
#include "platform/file_identity.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/path.h"
#include "platform/win32/text.h"

namespace zr::platform {

namespace {

HANDLE H(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// Handles are never inherited: no security attributes means bInheritHandle is FALSE.
// Every share mode is granted, so that a reader can follow a dump as it is written.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::intptr_t OpenHandle(const std::string& path, DWORD access, DWORD disposition)
{
    // Backup semantics let a folder open too, so that callers can tell it apart by its kind.
    const HANDLE h = CreateFileW(win32::FileCallName(path).c_str(), access, kShareAll, nullptr, disposition,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(h);
}

FileKind KindOfHandle(HANDLE h)
{
    const DWORD type = GetFileType(h);
    if (type != FILE_TYPE_DISK)
        return type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR ? FileKind::Missing : FileKind::Other;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info))
        return FileKind::Missing;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular;
}

bool Identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    const HANDLE h = CreateFileW(win32::FileCallName(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

bool SetSize(HANDLE h, std::uint64_t size)
{
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

// Win32 transfers count in DWORDs.
DWORD Chunk(std::size_t n)
{
    return static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
}

}  // namespace

FileKind KindOf(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(win32::FileCallName(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FileKind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return FileKind::Other;
    return FileKind::Regular;
}

bool SameExistingFile(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    return Identity(a, ia) && Identity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool MayCreateFilesIn(const std::string&, std::string*)
{
    // Access lists decide it, and only an attempt tells; the caller's own attempt has said so.
    return true;
}

bool RenameOver(const std::string& from, const std::string& to)
{
    return MoveFileExW(win32::FileCallName(from).c_str(), win32::FileCallName(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that is taken.
    return MoveFileExW(win32::FileCallName(from).c_str(), win32::FileCallName(to).c_str(),
                       MOVEFILE_WRITE_THROUGH) != 0;
}

bool RemoveFile(const std::string& path)
{
    return DeleteFileW(win32::FileCallName(path).c_str()) != 0;
}

bool NameTaken()
{
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

bool MakeFolders(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(PathFromUtf8(folder), ec);
    if (KindOf(folder) == FileKind::Folder)
        return true;
    SetLastError(ec ? static_cast<DWORD>(ec.value()) : ERROR_DIRECTORY);
    return false;
}

bool EndsInSeparator(std::string_view name)
{
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::string LastErrorText()
{
    return win32::ErrorText(GetLastError());
}

File::~File()
{
    if (handle_ != kNone)
        CloseHandle(H(handle_));
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (handle_ != kNone)
            CloseHandle(H(handle_));
        handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
}

File File::OpenForReading(const std::string& path)
{
    return File(OpenHandle(path, GENERIC_READ, OPEN_EXISTING));
}

File File::OpenForUpdate(const std::string& path)
{
    return File(OpenHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING));
}

File File::Create(const std::string& path, bool)
{
    // Opening a pipe here never waits for its reader, so there is nothing to ask for.
    // OPEN_ALWAYS and an explicit truncation, unlike CREATE_ALWAYS, keep the
    // attributes of a file that is there and refuse a folder.
    File file(OpenHandle(path, GENERIC_WRITE, OPEN_ALWAYS));
    if (!file.IsOpen())
        return file;
    if (file.Kind() == FileKind::Folder) {
        SetLastError(ERROR_DIRECTORY);
        return File();
    }
    if (GetFileType(H(file.handle_)) == FILE_TYPE_DISK && !SetSize(H(file.handle_), 0))
        return File();
    return file;
}

File File::OpenForAppending(const std::string& path)
{
    // Without FILE_WRITE_DATA every write lands at the end, as with O_APPEND.
    File file(OpenHandle(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, OPEN_ALWAYS));
    if (file.IsOpen() && file.Kind() == FileKind::Folder) {
        SetLastError(ERROR_DIRECTORY);
        return File();
    }
    return file;
}

File File::CreateNew(const std::string& path)
{
    return File(OpenHandle(path, GENERIC_WRITE, CREATE_NEW));
}

File File::CreateNewUntilKept(const std::string& path)
{
    File file(OpenHandle(path, GENERIC_WRITE | DELETE, CREATE_NEW));
    if (!file.IsOpen())
        return file;
    // Deleted when its last handle closes, which the end of the process does too.
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(H(file.handle_), FileDispositionInfo, &dispose, sizeof dispose)) {
        const DWORD error = GetLastError();
        file = File();
        (void)DeleteFileW(win32::FileCallName(path).c_str());
        SetLastError(error);
    }
    return file;
}

bool File::Keep()
{
    FILE_DISPOSITION_INFO keep{};
    keep.DeleteFile = FALSE;
    return SetFileInformationByHandle(H(handle_), FileDispositionInfo, &keep, sizeof keep) != 0;
}

File File::CreateForUpdate(const std::string& path)
{
    return File(OpenHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS));
}

File File::CreateNewForUpdate(const std::string& path)
{
    return File(OpenHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW));
}

File File::CreateUnnamedIn(const std::string&)
{
    // Every file here has a name; the caller makes one of its own.
    SetLastError(ERROR_NOT_SUPPORTED);
    return File();
}

File File::LockExclusive(const std::string& path, bool* busy)
{
    *busy = false;
    File file(OpenHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS));
    if (!file.IsOpen())
        return file;
    // The first byte stands for the whole file; the lock goes with the handle.
    OVERLAPPED at{};
    if (LockFileEx(H(file.handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return file;
    const DWORD error = GetLastError();
    *busy = error == ERROR_LOCK_VIOLATION;
    file = File();
    SetLastError(error);
    return file;
}

FileKind File::Kind() const
{
    return KindOfHandle(H(handle_));
}

std::optional<std::uint64_t> File::Size() const
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(H(handle_), &size))
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart < 0 ? 0 : size.QuadPart);
}

std::int64_t File::Read(void* dst, std::size_t n)
{
    DWORD got = 0;
    if (!ReadFile(H(handle_), dst, Chunk(n), &got, nullptr)) {
        const DWORD error = GetLastError();
        return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return got;
}

bool File::WriteAll(const void* src, std::size_t n)
{
    const auto* data = static_cast<const std::uint8_t*>(src);
    while (n > 0) {
        DWORD written = 0;
        if (!WriteFile(H(handle_), data, Chunk(n), &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        data += written;
        n -= written;
    }
    return true;
}

bool File::Truncate(std::uint64_t size)
{
    return SetSize(H(handle_), size);
}

bool File::Reserve(std::uint64_t size)
{
    // Files here are not sparse: setting the end allocates the space, or fails for want of it.
    return SetSize(H(handle_), size);
}

bool File::Sync()
{
    return FlushFileBuffers(H(handle_)) != 0;
}

bool File::LinkAs(const std::string&)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

bool File::Close()
{
    return CloseHandle(H(std::exchange(handle_, kNone))) != 0;
}

}  // namespace zr::platform
