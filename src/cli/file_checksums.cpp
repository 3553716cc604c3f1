#include "cli/file_checksums.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "core/checksum.h"

namespace zr {

std::optional<FileChecksums> ChecksumFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::uint8_t* bytes = nullptr;
    void* mapped = MAP_FAILED;
    if (size > 0) {
        mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (mapped == MAP_FAILED) {
            close(fd);
            return std::nullopt;
        }
        bytes = static_cast<const std::uint8_t*>(mapped);
    }
    close(fd);

    // The two sums are independent: run them side by side, so that a dump's
    // checksums cost the user the time of one.
    Crc32 crc;
    std::thread crcThread([&] { crc.Update(bytes, size); });
    Sha1 sha;
    sha.Update(bytes, size);
    crcThread.join();

    if (mapped != MAP_FAILED)
        munmap(mapped, size);
    return FileChecksums{crc.Hex(), sha.Hex()};
}

}  // namespace zr
