/*
 * Holds the numbers both ends of the cart link must agree on: memory sizes, transfer sizes,
 * command bytes, USB ids and pipe names. kCommands ties each command byte to the size and
 * direction of its payload, and FindCommand looks a byte up there.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zr {

// The cart's two memories: the ROM (8 MiB of flash) and the battery-backed SRAM (32 KiB).
inline constexpr std::size_t kRomSize = 0x800000;
inline constexpr std::size_t kSramSize = 0x8000;

// A whole ROM is 4096 of these blocks (0x800000 / 2048), a whole SRAM 16.
inline constexpr std::size_t BlockSize = 2048;
inline constexpr std::size_t PacketSize = 64;
// The title fits in one block: it starts 0x6F0 (1776) bytes into the block at 0x3FF800 and ends at
// 1796, below 2048.
inline constexpr std::uint32_t TitleAddress = 0x3FFEF0;
inline constexpr std::size_t TitleLength = 20;

inline constexpr std::uint8_t CmdSetAddress = 0xBA;
inline constexpr std::uint8_t CmdEchoWrite = 0xDA;
inline constexpr std::uint8_t CmdEchoRead = 0xCA;
inline constexpr std::uint8_t CmdReadRom = 0x1A;
inline constexpr std::uint8_t CmdReadSram = 0x2A;
inline constexpr std::uint8_t CmdWriteRom = 0x15;
inline constexpr std::uint8_t CmdWriteSram = 0x25;
inline constexpr std::uint8_t CmdEraseRom = 0x1E;
inline constexpr std::uint8_t CmdEraseSram = 0x2E;

inline constexpr std::uint16_t kCartVendorId = 0x03EB;
inline constexpr std::uint16_t kCartProductId = 0x0004;

inline constexpr std::string_view kPipeInSuffix = "\\PIPE00";   // cart to host
inline constexpr std::string_view kPipeOutSuffix = "\\PIPE01";  // host to cart
// Interface and pipe paths live in 256-byte buffers on the original platform.
inline constexpr std::size_t kMaxPathChars = 255;

enum class PayloadDirection { ToCart, FromCart };

struct CommandInfo {
    std::uint8_t command;
    std::size_t payload;
    PayloadDirection direction;
    std::string_view name;
};

// The count must follow the list: with a 9 too large, the spare entries would be zeroed and
// FindCommand(0) would find one.
inline constexpr std::array<CommandInfo, 9> kCommands{{
    {CmdSetAddress, PacketSize, PayloadDirection::ToCart, "CmdSetAddress"},
    {CmdEchoWrite, PacketSize, PayloadDirection::ToCart, "CmdEchoWrite"},
    {CmdEchoRead, PacketSize, PayloadDirection::FromCart, "CmdEchoRead"},
    {CmdReadRom, BlockSize, PayloadDirection::FromCart, "CmdReadRom"},
    {CmdReadSram, BlockSize, PayloadDirection::FromCart, "CmdReadSram"},
    {CmdWriteRom, BlockSize, PayloadDirection::ToCart, "CmdWriteRom"},
    {CmdWriteSram, BlockSize, PayloadDirection::ToCart, "CmdWriteSram"},
    {CmdEraseRom, PacketSize, PayloadDirection::ToCart, "CmdEraseRom"},
    {CmdEraseSram, PacketSize, PayloadDirection::ToCart, "CmdEraseSram"},
}};

constexpr std::optional<CommandInfo> FindCommand(std::uint8_t command)
{
    for (const auto& info : kCommands)
        if (info.command == command)
            return info;
    // An unknown byte is an ordinary answer, not an error, so callers have to test the result.
    return std::nullopt;
}

// The CmdSetAddress payload: 32-bit address, least significant byte first, then 60 zeros.
constexpr void FillAddressPacket(std::uint8_t* packet, std::uint32_t address)
{
    // Fills all PacketSize bytes, so packet must have room for 64. Address 0x3FFEF0 becomes F0 FE
    // 3F 00 and then zeros; the i < 4 test also keeps the shift below 32 bits.
    for (std::size_t i = 0; i < PacketSize; ++i)
        packet[i] = i < 4 ? static_cast<std::uint8_t>(address >> (8 * i)) : 0;
}

}  // namespace zr
