#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/file.h"

// What the tests do to the file system and the process where the platforms
// differ. A case that means something on one platform only asks here and
// skips with the reason given when it cannot run.
namespace zr::test {

// Why named pipes in the file system cannot be made here; "" where they can.
extern const char* const kNoFifoReason;
bool MakeFifo(const std::string& path);

// Why file names cannot hold control codes (ESC, BEL, a newline) here; "" where they can.
extern const char* const kNoControlCodesInNamesReason;

// Why write permission on a folder cannot be taken away here; "" where it can.
extern const char* const kNoFolderLockReason;
bool LockFolder(const std::string& path);    // no new files in it
bool UnlockFolder(const std::string& path);

// Why a file name longer than the file system allows does not fail by its
// length here; "" where it does.
extern const char* const kNoNameTooLongReason;

// Whether "\\" separates folders in a name, as "/" does everywhere.
extern const bool kBackslashSeparates;

// Why a child process that dies by a signal cannot be made here; "" where it can.
extern const char* const kNoAbruptEndReason;
// Runs body in a child process that is then killed (SIGKILL, nothing cleaned
// up); true when the child ran and died so.
bool RunThenDieAbruptly(const std::function<void()>& body);

// A file of size bytes that were never written (sparse where the file system can).
inline bool MakeSizedFile(const std::string& path, std::uint64_t size)
{
    platform::File file = platform::File::Create(path, false);
    return file.IsOpen() && file.Truncate(size) && file.Close();
}

// The system's wording for a file whose folder does not exist.
std::string MissingFolderText();

// For its lifetime, writes past limit bytes into a file fail as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t limit);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // "" when the limit holds, else why it cannot here.
    const char* Unavailable() const { return unavailable_; }

private:
    const char* unavailable_ = "";
    std::uint64_t saved_[2] = {0, 0};
    void* savedHandler_ = nullptr;
};

// For its lifetime, the process writes only where the file permissions let
// an ordinary user (root's override is dropped).
class UnprivilegedScope {
public:
    UnprivilegedScope();
    ~UnprivilegedScope();
    UnprivilegedScope(const UnprivilegedScope&) = delete;
    UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;
    // "" when the scope holds, else why it cannot here.
    const char* Unavailable() const { return unavailable_; }

private:
    const char* unavailable_ = "";
    bool dropped_ = false;
};

}  // namespace zr::test
