#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zr::platform {

// Paths are UTF-8 text everywhere in the program; each platform converts at its edge.

enum class FileKind { Missing, Regular, Folder, Other };

// What stands at path now, links followed.
FileKind KindOf(const std::string& path);

// Whether two paths name one file: for files that exist, the same file (the
// same device and inode, or volume and index), not the same text; for files
// not made yet, the same place once the folders on the way are resolved. One
// that exists and one that does not are never the same.
bool SameFile(const std::string& a, const std::string& b);

// Whether this user may create files in folder; false with the reason in *why.
// True when the platform cannot tell before trying.
bool MayCreateFilesIn(const std::string& folder, std::string* why);

// Renames from over to, replacing a file there in one step: a reader sees the
// old file or the new one, never neither, and the change is on the disk when
// it returns true.
bool RenameOver(const std::string& from, const std::string& to);
// Renames from to to only while nothing is there (not even a link): a file
// that appeared meanwhile is never replaced. False when it was not renamed,
// NameTaken() telling whether the name was the reason; on the disk when true.
bool RenameNoReplace(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// Whether the calling thread's last failed call failed because the name was taken.
bool NameTaken();
// Makes folder and the folders above it that are missing; true when it is a
// folder now, else false with the reason in LastErrorText.
bool MakeFolders(const std::string& folder);
// Whether name ends in a separator of folders, so names a folder ("saves/").
bool EndsInSeparator(std::string_view name);

// The system's wording of the calling thread's last failed platform call.
std::string LastErrorText();

// An open file: binary, 64-bit sizes and offsets, never inherited by a child
// process. Closed when it goes out of scope.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // For reading. The open does not wait, so a named pipe with no writer cannot hold the caller.
    static File OpenForReading(const std::string& path);
    // As CreateNew, but the system removes it if the process ends before
    // Keep (where the system can: Windows); a process killed mid-way leaves
    // no half-made file behind.
    static File CreateNewUntilKept(const std::string& path);
    // For reading and writing, only if it exists.
    static File OpenForUpdate(const std::string& path);
    // Created, or emptied if it exists, for writing. With nonBlocking the open
    // does not wait for a named pipe's reader (a dump or a trace must never
    // hang on one: with no reader it fails); the writes then wait as usual.
    static File Create(const std::string& path, bool nonBlocking = true);
    // Created for writing only if nothing is there yet (not even a link).
    static File CreateNew(const std::string& path);
    // For writing at the end, made if missing, never emptied (a log). As
    // Create's, the open does not wait for a named pipe's reader.
    static File OpenForAppending(const std::string& path);
    // Created, or emptied if it exists, for reading and writing.
    static File CreateForUpdate(const std::string& path);
    // Created for reading and writing only if nothing is there yet (not even a link).
    static File CreateNewForUpdate(const std::string& path);
    // For writing, in folder, with no name at all until LinkAs gives it one:
    // a process that ends first leaves nothing behind. Not open where the
    // system or its file system has no such files; the caller then names one.
    static File CreateUnnamedIn(const std::string& folder);
    // Opened (made if missing, never emptied) and locked for this process
    // alone until it closes. Not open when that fails; *busy then says
    // whether another holder of the lock was the reason.
    static File LockExclusive(const std::string& path, bool* busy);

    bool IsOpen() const { return handle_ != kNone; }
    FileKind Kind() const;
    std::optional<std::uint64_t> Size() const;

    // The bytes read, 0 at the end, -1 on an error.
    std::int64_t Read(void* dst, std::size_t n);
    // All n bytes, going on after a partial write; false on an error (a full disk, too large).
    bool WriteAll(const void* src, std::size_t n);
    bool Truncate(std::uint64_t size);
    // Makes the file at least size bytes long with the space held by the file
    // system, so that no later write into a mapping of it can meet a full disk.
    bool Reserve(std::uint64_t size);
    // Waits until what was written is on the disk.
    bool Sync();
    // A file made by CreateNewUntilKept stays when it is closed.
    bool Keep();
    // Gives a file made by CreateUnnamedIn the name path, only while nothing
    // is there (a file that appeared meanwhile is never replaced); false with
    // NameTaken() when the name is taken. On the disk when true.
    bool LinkAs(const std::string& path);
    // False when the file system reports at close that data did not reach it.
    bool Close();

    // The platform's handle, for the file mapping.
    std::intptr_t Native() const { return handle_; }

private:
    static constexpr std::intptr_t kNone = -1;
    explicit File(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = kNone;
};

}  // namespace zr::platform
