#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/checksum.h"

namespace zr {

struct FileChecksums {
    std::string crc32;  // 8 lower-case hex digits
    std::string sha1;   // 40 lower-case hex digits
};

// Reads the file through once; nullopt when it cannot be read.
std::optional<FileChecksums> ChecksumFile(const std::string& path);

// Hashes a file on a thread of its own while it is being written, so that a
// dump's checksums are ready almost as soon as its last block: Advance(n)
// says the first n bytes are in the file; Finish(n) returns the sums of
// exactly the first n bytes.
class ChecksumFollower {
public:
    explicit ChecksumFollower(std::string path);
    ~ChecksumFollower();
    ChecksumFollower(const ChecksumFollower&) = delete;
    ChecksumFollower& operator=(const ChecksumFollower&) = delete;

    void Advance(std::int64_t available) { available_.store(available, std::memory_order_release); }
    std::optional<FileChecksums> Finish(std::int64_t size);

private:
    bool Follow(const std::function<void(const std::uint8_t*, std::size_t)>& update);

    std::string path_;
    std::atomic<std::int64_t> available_{0};
    std::atomic<bool> finished_{false};
    std::atomic<bool> abandoned_{false};
    Crc32 crc_;
    Sha1 sha_;
    bool crcOk_ = false;
    bool shaOk_ = false;
    std::thread crcThread_;
    std::thread shaThread_;
};

}  // namespace zr
