// Reading the image Write sends: whatever the file holds and however long it
// is, the stream hands out the file's first bytes block by block, padded with
// 0xFF to whole blocks, the ROM's first copy repeated through its span; it
// keeps what it sent padded the same way and at least one byte past its end;
// it is cut only where the file goes on past the ROM's span; an empty file is
// no ROM image, and what is not a file is a reason, not an image.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz_check.h"
#include "link/protocol.h"
#include "ops/image.h"
#include "support/temp_dir.h"

namespace {

// Made once: each input is written over the same file.
const zr::test::TempDir& Folder()
{
    static const zr::test::TempDir folder;
    return folder;
}

std::size_t Padded(std::size_t n) { return (n + zr::BlockSize - 1) / zr::BlockSize * zr::BlockSize; }

// Checks n bytes from offset `at` of the image's first copy of `size` bytes:
// the input's bytes, then zeros where the file was made longer, then filler.
void CheckFirstCopy(const std::uint8_t* got, std::size_t at, std::size_t n, const std::uint8_t* body,
                    std::size_t bodySize, std::size_t size)
{
    const std::size_t bodyEnd = std::clamp(std::min(bodySize, size), at, at + n) - at;
    const std::size_t sizeEnd = std::clamp(size, at, at + n) - at;
    ZR_FUZZ_CHECK(bodyEnd == 0 || std::equal(got, got + bodyEnd, body + at));
    ZR_FUZZ_CHECK(std::all_of(got + bodyEnd, got + sizeEnd, [](std::uint8_t b) { return b == 0; }));
    ZR_FUZZ_CHECK(std::all_of(got + sizeEnd, got + n, [](std::uint8_t b) { return b == 0xFF; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte: what stands at the path and how long the file is.
    const std::uint8_t shape = data[0];
    const std::uint8_t* body = data + 1;
    const std::size_t bodySize = size - 1;
    const std::string path = Folder().File("image.bin");
    std::error_code ec;
    std::filesystem::remove_all(path, ec);

    const int kind = shape & 0x03;  // 0, 1 a file; 2 a folder; 3 nothing
    if (kind == 2) {
        std::filesystem::create_directory(path, ec);
    } else if (kind != 3) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(body),
                                                    static_cast<std::streamsize>(bodySize));
    }
    // A file longer than the ROM's span: the input, then zeros (a sparse end, read as zeros).
    const bool longer = kind == 1 && (shape & 0x04);
    std::uint64_t fileLength = bodySize;
    if (longer) {
        fileLength = zr::RomWriteSpan + (shape >> 3);
        std::filesystem::resize_file(path, fileLength, ec);
        ZR_FUZZ_CHECK(!ec);
    }

    for (const zr::MemoryKind memory : {zr::MemoryKind::Rom, zr::MemoryKind::Sram}) {
        const zr::WriteImage opened = zr::OpenWriteImage(path, memory);
        ZR_FUZZ_CHECK((opened.image != nullptr) == opened.error.empty());
        const bool rom = memory == zr::MemoryKind::Rom;
        if (kind >= 2) {
            ZR_FUZZ_CHECK(!opened.image && opened.error.rfind("Error: cannot ", 0) == 0);
            continue;
        }
        if (rom && fileLength == 0) {
            ZR_FUZZ_CHECK(!opened.image && opened.error == "Error: the file is empty; there is nothing to write to the ROM");
            continue;
        }
        ZR_FUZZ_CHECK(opened.image != nullptr);
        zr::ImageStream& stream = *opened.image;
        const std::size_t expectedSize = rom ? std::min<std::uint64_t>(fileLength, zr::RomWriteSpan) : fileLength;
        const bool cut = rom && fileLength > zr::RomWriteSpan;
        // Known when it opens, before a byte is read.
        ZR_FUZZ_CHECK(stream.FileLength() == fileLength);
        ZR_FUZZ_CHECK(stream.ExpectedSize() == expectedSize);
        ZR_FUZZ_CHECK(stream.Cut() == cut);

        // Every block Write sends, in order, as the stream hands them out.
        const std::size_t period = Padded(expectedSize);
        const std::size_t blocks = rom ? zr::RomWriteSpan / zr::BlockSize : period / zr::BlockSize;
        std::string error;
        std::size_t k = 0;
        for (; stream.HasBlock(k); ++k) {
            const std::uint8_t* block = stream.Block(k, &error);
            ZR_FUZZ_CHECK(block != nullptr && error.empty());
            CheckFirstCopy(block, rom ? k * zr::BlockSize % period : k * zr::BlockSize, zr::BlockSize, body,
                           bodySize, expectedSize);
        }
        ZR_FUZZ_CHECK(k == blocks);
        ZR_FUZZ_CHECK(stream.Block(k, &error) == nullptr && error.empty());
        ZR_FUZZ_CHECK(stream.Size() == expectedSize);
        ZR_FUZZ_CHECK(stream.Cut() == cut);
        ZR_FUZZ_CHECK(stream.ImageBlocks() == period / zr::BlockSize);

        // What it kept for the check after the write: the ROM's whole image, the SRAM's start.
        const zr::Image& kept = stream.Kept();
        const std::size_t keptSize = rom ? expectedSize : std::min(expectedSize, zr::kSramKeptSpan);
        ZR_FUZZ_CHECK(kept.size == keptSize);
        ZR_FUZZ_CHECK(kept.fileLength == fileLength);
        ZR_FUZZ_CHECK(kept.cut == cut);
        ZR_FUZZ_CHECK(kept.bytes.size() % zr::BlockSize == 0);
        ZR_FUZZ_CHECK(kept.bytes.size() > kept.size);
        ZR_FUZZ_CHECK(kept.bytes.size() <= kept.size + zr::BlockSize);
        CheckFirstCopy(kept.bytes.data(), 0, kept.bytes.size(), body, bodySize, keptSize);
    }
    return 0;
}
