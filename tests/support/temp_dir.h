#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zr::test {

// A folder of a new name under the system's temp folder, made by this call
// alone (creating it fails when the name is taken, and another is tried).
inline std::filesystem::path MakeUniqueTempFolder(std::string_view prefix)
{
    static std::atomic<unsigned> counter{0};
    std::mt19937_64 random(std::random_device{}() ^
                           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto name = std::string(prefix) + "-" + std::to_string(random() % 1000000000u) + "-" +
                          std::to_string(counter.fetch_add(1));
        std::error_code ec;
        if (std::filesystem::create_directory(base / name, ec))
            return base / name;
    }
    std::abort();
}

// A fresh folder under the system's temp folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        path_ = MakeUniqueTempFolder("zrcart-test");
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that differ from block to block and from byte to byte.
inline std::vector<std::uint8_t> PatternBytes(std::size_t n, std::uint32_t seed = 1)
{
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

}  // namespace zr::test
