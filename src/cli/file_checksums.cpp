#include "cli/file_checksums.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include "core/checksum.h"

namespace zr {

std::optional<FileChecksums> ChecksumFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    Crc32 crc;
    Sha1 sha;
    std::vector<char> chunk(1 << 16);
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto n = static_cast<std::size_t>(file.gcount());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
        crc.Update(bytes, n);
        sha.Update(bytes, n);
    }
    if (file.bad())
        return std::nullopt;
    return FileChecksums{crc.Hex(), sha.Hex()};
}

}  // namespace zr
