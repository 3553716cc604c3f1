/*
 * Wraps POSIX file calls in path functions and in File, which owns one descriptor and closes it
 * when destroyed. The static openers go through OpenFd and hand its result to a File, open or not.
 * Failures are mostly told by a false or empty result with the reason in errno, which NameTaken
 * and LastErrorText read, so they must be called before another call changes it. Calls that give a
 * file a new name also sync the folder holding it.
 */
#include "platform/file.h"
#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace zr::platform {

namespace {

FileKind KindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    return FileKind::Other;
}

int OpenFd(const std::string& path, int flags)
{
    // A signal can interrupt an open that waits, so EINTR tries again. The mode counts only when a
    // file is made, and the umask still cuts it down.
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    // "a/b" gives "a", a bare "b" gives ".", and "/b" gives "/", where cutting at the slash would
    // leave nothing.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A new name is durable once its folder is.
void SyncFolderOf(const std::string& path)
{
    const int fd = OpenFd(FolderOf(path), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// Where the file system has no renameat2: a hard link never replaces either.
bool LinkThenUnlink(const std::string& from, const std::string& to)
{
    // link fails with EEXIST when the name is taken, so NameTaken answers the same as after
    // renameat2.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    (void)::unlink(from.c_str());
    return true;
}

}  // namespace

FileKind KindOf(const std::string& path)
{
    struct stat st {};
    // Any failure of stat counts as Missing, a folder that may not be searched included. Symbolic
    // links are followed.
    if (::stat(path.c_str(), &st) != 0)
        return FileKind::Missing;
    return KindOfMode(st.st_mode);
}

bool SameExistingFile(const std::string& a, const std::string& b)
{
    struct stat sa {};
    struct stat sb {};
    // Device and inode together identify a file, so two hard links to it, or a symbolic link and
    // its target, compare equal.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool MayCreateFilesIn(const std::string& folder, std::string* why)
{
    // Making an entry needs both write and search permission on the folder.
    if (::access(folder.c_str(), W_OK | X_OK) == 0)
        return true;
    if (why)
        *why = std::strerror(errno);
    return false;
}

bool RenameOver(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return false;
    SyncFolderOf(to);
    return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    bool renamed = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    // EINVAL also covers a file system that does not know the flag. Other errors, EEXIST among
    // them, stand as they are.
    if (!renamed && (errno == EINVAL || errno == ENOSYS))
        renamed = LinkThenUnlink(from, to);
    if (renamed)
        SyncFolderOf(to);
    return renamed;
}

bool RemoveFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

bool NameTaken()
{
    return errno == EEXIST;
}

bool MakeFolders(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder), ec);
    // The outcome is judged by what is there now, so a folder that already existed is a success.
    // errno is set afterwards because this check may change it.
    if (KindOf(folder) == FileKind::Folder)
        return true;
    errno = ec ? ec.value() : ENOTDIR;
    return false;
}

bool EndsInSeparator(std::string_view name)
{
    return !name.empty() && name.back() == '/';
}

std::string LastErrorText()
{
    return std::strerror(errno);
}

File::~File()
{
    if (handle_ != kNone)
        ::close(static_cast<int>(handle_));
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

File& File::operator=(File&& other) noexcept
{
    // Without this test, assigning a file to itself would close the descriptor and then keep its
    // number.
    if (this != &other) {
        if (handle_ != kNone)
            ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
}

File File::OpenForReading(const std::string& path)
{
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer.
    return File(OpenFd(path, O_RDONLY | O_NONBLOCK));
}

File File::OpenForUpdate(const std::string& path)
{
    return File(OpenFd(path, O_RDWR));
}

File File::Create(const std::string& path, bool nonBlocking)
{
    const int fd = OpenFd(path, O_WRONLY | O_CREAT | O_TRUNC | (nonBlocking ? O_NONBLOCK : 0));
    // Only the open must not wait: writes to a pipe that has its reader wait for room, not fail.
    if (fd >= 0 && nonBlocking)
        (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return File(fd);
}

File File::OpenForAppending(const std::string& path)
{
    // With no reader on a named pipe this open fails with ENXIO instead of waiting. The flag is
    // then cleared, and O_APPEND stays.
    const int fd = OpenFd(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK);
    if (fd >= 0)
        (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return File(fd);
}

File File::CreateNew(const std::string& path)
{
    return File(OpenFd(path, O_WRONLY | O_CREAT | O_EXCL));
}

File File::CreateNewUntilKept(const std::string& path)
{
    // Nothing removes a named file at a death here; CreateUnnamedIn is the way to that.
    return CreateNew(path);
}

bool File::Keep()
{
    return true;
}

File File::CreateForUpdate(const std::string& path)
{
    return File(OpenFd(path, O_RDWR | O_CREAT | O_TRUNC));
}

File File::CreateNewForUpdate(const std::string& path)
{
    return File(OpenFd(path, O_RDWR | O_CREAT | O_EXCL));
}

File File::CreateUnnamedIn(const std::string& folder)
{
    // The mode that O_CREAT would give, as the file takes a name later.
    return File(OpenFd(folder, O_WRONLY | O_TMPFILE));
}

File File::LockExclusive(const std::string& path, bool* busy)
{
    *busy = false;
    File file(OpenFd(path, O_RDWR | O_CREAT));
    if (!file.IsOpen())
        return file;
    int result;
    do
        result = ::flock(static_cast<int>(file.handle_), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return file;
    // Closing the file below may change errno, so the reason for the failed lock is saved and put
    // back for the caller.
    const int error = errno;
    *busy = error == EWOULDBLOCK;
    file = File();
    errno = error;
    return file;
}

FileKind File::Kind() const
{
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0)
        return FileKind::Missing;
    return KindOfMode(st.st_mode);
}

std::optional<std::uint64_t> File::Size() const
{
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size < 0 ? 0 : st.st_size);
}

std::int64_t File::Read(void* dst, std::size_t n)
{
    for (;;) {
        // One successful read is enough: it may bring fewer than n bytes, and 0 means the end.
        const ssize_t got = ::read(static_cast<int>(handle_), dst, n);
        if (got < 0 && errno == EINTR)
            continue;
        return got;
    }
}

bool File::WriteAll(const void* src, std::size_t n)
{
    const auto* data = static_cast<const std::uint8_t*>(src);
    while (n > 0) {
        const ssize_t written = ::write(static_cast<int>(handle_), data, n);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write that takes nothing would loop here forever, so it is reported as a full disk.
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        // A short write goes on from where it stopped: 4 of 10 bytes written leaves 6, starting at
        // data + 4.
        data += written;
        n -= static_cast<std::size_t>(written);
    }
    return true;
}

bool File::Truncate(std::uint64_t size)
{
    return ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0;
}

bool File::Reserve(std::uint64_t size)
{
    // posix_fallocate returns its error and does not set errno, so it is copied there for
    // LastErrorText.
    const int error = ::posix_fallocate(static_cast<int>(handle_), 0, static_cast<off_t>(size));
    errno = error;
    return error == 0;
}

bool File::Sync()
{
    int result;
    do
        result = ::fsync(static_cast<int>(handle_));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool File::LinkAs(const std::string& path)
{
    // Through /proc, as linkat's AT_EMPTY_PATH needs a privilege.
    const std::string self = "/proc/self/fd/" + std::to_string(handle_);
    // AT_SYMLINK_FOLLOW links the open file itself, not the /proc entry that points to it. A taken
    // name makes the call fail.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return false;
    SyncFolderOf(path);
    return true;
}

bool File::Close()
{
    // The handle is given up first, so the destructor cannot close the same number again. On Linux
    // the descriptor is gone even after EINTR, so that counts as closed and is not retried.
    const int fd = static_cast<int>(std::exchange(handle_, kNone));
    return ::close(fd) == 0 || errno == EINTR;
}

}  // namespace zr::platform
