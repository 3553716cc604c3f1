#include "cli/file_checksums.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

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

}  // namespace zr
