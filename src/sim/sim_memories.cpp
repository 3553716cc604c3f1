#include "sim/sim_memories.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "link/protocol.h"
#include "platform/file.h"
#include "platform/path.h"

namespace zr::sim {

namespace {

// Right after the failed reservation, while the platform's reason is still the last one.
std::string Reserving(std::size_t size)
{
    return "cannot reserve its " + std::to_string(size) + " bytes (" + platform::LastErrorText() + ")";
}

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& why)
{
    throw std::runtime_error("simulated cart: " + platform::Utf8FromPath(file) + ": " + why);
}

void FillRows(std::span<std::uint8_t> memory, std::string_view label)
{
    // Each 16-byte row: its own address (big-endian, so a hex dump reads it) and a 12-character label.
    std::uint8_t row[16];
    for (std::size_t i = 0; i < 12; ++i)
        row[4 + i] = static_cast<std::uint8_t>(i < label.size() ? label[i] : ' ');
    std::uint8_t* out = memory.data();
    const std::size_t rows = memory.size() / 16;
    // Straight into the memory, not through row: 8 MiB at the start of every run.
    for (std::size_t r = 0; r < rows; ++r, out += 16) {
        const auto address = static_cast<std::uint32_t>(r * 16);
        out[0] = static_cast<std::uint8_t>(address >> 24);
        out[1] = static_cast<std::uint8_t>(address >> 16);
        out[2] = static_cast<std::uint8_t>(address >> 8);
        out[3] = static_cast<std::uint8_t>(address);
        std::memcpy(out + 4, row + 4, 12);
    }
}

// A new file beside file, named file.new-XXXXXXXX with a random part; its name in *temp.
platform::File CreateAside(const std::filesystem::path& file, std::filesystem::path* temp)
{
    std::random_device entropy;
    platform::File fd;
    for (int attempt = 0; attempt < 16 && !fd.IsOpen(); ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".new-%08x", static_cast<unsigned>(entropy()));
        *temp = std::filesystem::path(file).concat(suffix);
        fd = platform::File::CreateNewForUpdate(platform::Utf8FromPath(*temp));
        // Only a name that is taken is worth another try.
        if (!fd.IsOpen() && platform::KindOf(platform::Utf8FromPath(*temp)) == platform::FileKind::Missing)
            break;
    }
    return fd;
}

}  // namespace

void Memory::InMemory(std::size_t size, Fill fill)
{
    // Every run starts by filling 8 MiB: the pages come in one go rather
    // than a fault each, and are written once, by the fill.
    if (!mapping_.MapMemory(size))
        throw std::bad_alloc();
    data_ = mapping_.Data();
    size_ = size;
    fill(Span());
}

void Memory::InFile(const std::filesystem::path& file, std::size_t size, Fill fill)
{
    std::error_code ec;
    const bool exists = std::filesystem::exists(file, ec);
    if (!exists) {
        // Build the new file aside and rename it, so a crash never leaves a
        // half-filled image; under a name of its own, so that no other process
        // building one beside it shares it.
        std::filesystem::path temp;
        platform::File fd = CreateAside(file, &temp);
        if (!fd.IsOpen())
            Fail(temp, platform::LastErrorText());
        const auto failAside = [&](const std::string& why) {
            mapping_.Unmap();
            fd.Close();
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            Fail(file, why);
        };
        // The space is taken now: a full disk found by a store into the map would be a SIGBUS.
        if (!fd.Reserve(size))
            failAside(Reserving(size));
        if (!Map(fd, size))
            failAside(platform::LastErrorText());
        fill(Span());
        if (!mapping_.Flush())
            failAside(platform::LastErrorText());
        std::filesystem::rename(temp, file, ec);
        if (ec)
            failAside(ec.message());
        return;
    }
    platform::File fd = platform::File::OpenForUpdate(platform::Utf8FromPath(file));
    if (!fd.IsOpen())
        Fail(file, platform::LastErrorText());
    const platform::FileKind kind = fd.Kind();
    const auto actual = fd.Size();
    if (kind != platform::FileKind::Regular || !actual || *actual != size) {
        if (kind != platform::FileKind::Regular)
            Fail(file, "not a regular file");
        Fail(file, "is " + std::to_string(actual.value_or(0)) + " bytes, but must be exactly " + std::to_string(size) +
                       " bytes");
    }
    // A sparse file (made by truncate, say) gets its blocks now, not at the first write.
    if (!fd.Reserve(size))
        Fail(file, Reserving(size));
    if (!Map(fd, size))
        Fail(file, platform::LastErrorText());
}

// False (the platform's last error says why) when the map cannot be made.
bool Memory::Map(const platform::File& fd, std::size_t size)
{
    if (!mapping_.Map(fd, size))
        return false;
    data_ = mapping_.Data();
    size_ = size;
    return true;
}

Memories::Memories(const std::optional<std::filesystem::path>& folder, std::size_t romSize, std::size_t sramSize)
{
    if (folder) {
        std::error_code ec;
        std::filesystem::create_directories(*folder, ec);
        if (ec)
            throw std::runtime_error("simulated cart: cannot create folder " + platform::Utf8FromPath(*folder) + ": " +
                                     ec.message());
        // One process at a time uses the folder's cart, as one program at a
        // time holds a real one; the lock goes when the process ends.
        const auto lockFile = *folder / kLockFileName;
        lock = platform::File::LockExclusive(platform::Utf8FromPath(lockFile), &busy);
        if (busy)
            return;
        if (!lock.IsOpen())
            throw std::runtime_error("simulated cart: cannot lock " + platform::Utf8FromPath(lockFile) + ": " +
                                     platform::LastErrorText());
        rom.InFile(*folder / kRomFileName, kRomSize, &FillDemoRom);
        sram.InFile(*folder / kSramFileName, kSramSize, &FillDemoSram);
    } else {
        rom.InMemory(std::max<std::size_t>(romSize, 1), &FillDemoRom);
        sram.InMemory(std::max<std::size_t>(sramSize, 1), &FillDemoSram);
    }
}

void Memories::FillDemoRom(std::span<std::uint8_t> rom)
{
    FillRows(rom, kDemoTitle);
    if (rom.size() >= TitleAddress + TitleLength) {
        for (std::size_t i = 0; i < TitleLength; ++i)
            rom[TitleAddress + i] = static_cast<std::uint8_t>(i < kDemoTitle.size() ? kDemoTitle[i] : ' ');
    }
}

void Memories::FillDemoSram(std::span<std::uint8_t> sram) { FillRows(sram, "ZR DEMO SRAM"); }

}  // namespace zr::sim
