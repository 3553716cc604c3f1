#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "link/protocol.h"
#include "platform/file.h"
#include "platform/file_mapping.h"

namespace zr::sim {

inline constexpr std::string_view kDemoTitle = "ZR DEMO CART";
// The memories' files in the folder of SimOptions.
inline constexpr std::string_view kRomFileName = "rom.bin";
inline constexpr std::string_view kSramFileName = "sram.bin";
// Locked by the process that uses the folder's cart.
inline constexpr std::string_view kLockFileName = ".lock";
// While a file of this name is in the folder, the cart is unplugged.
inline constexpr std::string_view kUnpluggedFileName = "unplugged";

// One memory: a plain buffer, or a file mapped shared so that every write lands in it.
class Memory {
public:
    using Fill = void (*)(std::span<std::uint8_t>);

    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // Fresh memory of size bytes, filled by fill.
    void InMemory(std::size_t size, Fill fill);
    // The file, which must be a regular file of exactly size bytes; where it
    // does not exist it is made and filled by fill. Throws when it cannot be used.
    void InFile(const std::filesystem::path& file, std::size_t size, Fill fill);

    std::span<std::uint8_t> Span() { return {data_, size_}; }
    std::uint8_t* Data() { return data_; }
    std::size_t Size() const { return size_; }

private:
    bool Map(const platform::File& fd, std::size_t size);

    platform::FileMapping mapping_;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The cart's two memories, holding the demo image when they start afresh.
struct Memories {
    // With a folder: its rom.bin and sram.bin (the folder made if need be),
    // at the real cart's sizes, while the folder's lock is held; else in
    // memory of these sizes (at least 1 byte). When another process holds
    // the folder, busy is set and both memories are empty.
    Memories(const std::optional<std::filesystem::path>& folder, std::size_t romSize, std::size_t sramSize);

    // The demo image: a recognisable pattern with the title at 0x3FFEF0.
    static void FillDemoRom(std::span<std::uint8_t> rom);
    static void FillDemoSram(std::span<std::uint8_t> sram);

    platform::File lock;  // before the memories: released after they are unmapped
    bool busy = false;
    Memory rom;
    Memory sram;
};

}  // namespace zr::sim
