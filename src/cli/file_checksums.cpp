#include "cli/file_checksums.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/checksum.h"

namespace zr {

namespace {

// Feeds the whole file to update, 64 KiB at a time, so memory stays flat
// however large the dump. False on a read error.
template <typename Update>
bool StreamFile(int fd, Update update)
{
    std::vector<std::uint8_t> chunk(1 << 16);
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(fd, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        update(chunk.data(), static_cast<std::size_t>(n));
        at += n;
    }
}

}  // namespace

std::optional<FileChecksums> ChecksumFile(const std::string& path)
{
    // Non-blocking, so that a named pipe without a writer cannot hold the
    // program; only a regular file has sums to give.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return std::nullopt;
    }

    // The two sums are independent: run them side by side, so that a dump's
    // checksums cost the user the time of one.
    Crc32 crc;
    bool crcOk = false;
    std::thread crcThread([&] { crcOk = StreamFile(fd, [&](const std::uint8_t* p, std::size_t n) { crc.Update(p, n); }); });
    Sha1 sha;
    const bool shaOk = StreamFile(fd, [&](const std::uint8_t* p, std::size_t n) { sha.Update(p, n); });
    crcThread.join();
    close(fd);
    if (!crcOk || !shaOk)
        return std::nullopt;
    return FileChecksums{crc.Hex(), sha.Hex()};
}

ChecksumFollower::ChecksumFollower(std::string path) : path_(std::move(path))
{
    // One thread a sum: each alone keeps up with a dump at full host speed.
    crcThread_ =
        std::thread([this] { crcOk_ = Follow([this](const std::uint8_t* p, std::size_t n) { crc_.Update(p, n); }); });
    try {
        shaThread_ =
            std::thread([this] { shaOk_ = Follow([this](const std::uint8_t* p, std::size_t n) { sha_.Update(p, n); }); });
    } catch (...) {
        // The destructor does not run for a half-built object.
        abandoned_.store(true, std::memory_order_release);
        crcThread_.join();
        throw;
    }
}

ChecksumFollower::~ChecksumFollower()
{
    abandoned_.store(true, std::memory_order_release);
    finished_.store(true, std::memory_order_release);
    if (crcThread_.joinable())
        crcThread_.join();
    if (shaThread_.joinable())
        shaThread_.join();
}

std::optional<FileChecksums> ChecksumFollower::Finish(std::int64_t size)
{
    available_.store(size, std::memory_order_release);
    finished_.store(true, std::memory_order_release);
    crcThread_.join();
    shaThread_.join();
    if (!crcOk_ || !shaOk_)
        return std::nullopt;
    return FileChecksums{crc_.Hex(), sha_.Hex()};
}

bool ChecksumFollower::Follow(const std::function<void(const std::uint8_t*, std::size_t)>& update)
{
    int fd = -1;
    bool ok = true;
    std::vector<std::uint8_t> chunk(1 << 16);
    std::int64_t at = 0;
    for (;;) {
        if (abandoned_.load(std::memory_order_acquire))
            break;
        // Read the flag first: once it is set, the byte count is final.
        const bool last = finished_.load(std::memory_order_acquire);
        const std::int64_t limit = available_.load(std::memory_order_acquire);
        if (at >= limit) {
            if (last)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        // The file exists once its first block has been announced.
        // Non-blocking, so that a named pipe put in the file's place cannot hold us.
        if (fd < 0 && (fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) < 0) {
            ok = false;
            break;
        }
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(limit - at, static_cast<std::int64_t>(chunk.size())));
        const ssize_t n = pread(fd, chunk.data(), want, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        update(chunk.data(), static_cast<std::size_t>(n));
        at += n;
    }
    if (fd >= 0)
        close(fd);
    return ok;
}

}  // namespace zr
