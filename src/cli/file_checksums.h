#pragma once

#include <optional>
#include <string>

namespace zr {

struct FileChecksums {
    std::string crc32;  // 8 lower-case hex digits
    std::string sha1;   // 40 lower-case hex digits
};

// Reads the file through once; nullopt when it cannot be read.
std::optional<FileChecksums> ChecksumFile(const std::string& path);

}  // namespace zr
