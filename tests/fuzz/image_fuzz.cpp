// Loading the image Write sends: whatever the file holds, however long it is
// and whatever the limit, the image is the file's first bytes, padded with
// 0xFF to whole blocks and one byte past its end, cut only where the file goes
// on; the ROM takes at most its span and never an empty file; what is not a
// file is a reason, not an image.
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

void CheckImage(const zr::Image& image, const std::uint8_t* data, std::uint64_t fileLength, std::size_t limit)
{
    const std::uint64_t expected = std::min<std::uint64_t>(fileLength, limit);
    ZR_FUZZ_CHECK(image.size == expected);
    ZR_FUZZ_CHECK(image.fileLength == fileLength);
    ZR_FUZZ_CHECK(image.cut == (fileLength > limit));
    ZR_FUZZ_CHECK(image.bytes.size() % zr::BlockSize == 0);
    ZR_FUZZ_CHECK(image.bytes.size() > image.size);
    ZR_FUZZ_CHECK(image.bytes.size() <= image.size + zr::BlockSize);
    // The input's bytes, then zeros where the file was made longer, then the filler.
    ZR_FUZZ_CHECK(data == nullptr || std::equal(image.bytes.begin(),
                                                image.bytes.begin() + static_cast<std::ptrdiff_t>(image.size), data));
    ZR_FUZZ_CHECK(std::all_of(image.bytes.begin() + static_cast<std::ptrdiff_t>(image.size), image.bytes.end(),
                              [](std::uint8_t b) { return b == 0xFF; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte: what stands at the path, the limit and how long the file is.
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
    // Limits about the file's length: below, at and above it.
    const std::size_t limits[] = {zr::kWholeFile, bodySize / 2, bodySize, static_cast<std::size_t>(shape) * 16};
    for (const std::size_t limit : limits) {
        std::string error;
        const auto image = zr::LoadImage(path, &error, limit);
        if (kind >= 2) {
            ZR_FUZZ_CHECK(!image && error.rfind("Error: cannot ", 0) == 0);
            continue;
        }
        ZR_FUZZ_CHECK(image.has_value() && error.empty());
        CheckImage(*image, longer && limit > bodySize ? nullptr : body, fileLength, limit);
        if (longer && image->size > bodySize) {
            ZR_FUZZ_CHECK(std::equal(body, body + bodySize, image->bytes.begin()));
            ZR_FUZZ_CHECK(std::all_of(image->bytes.begin() + static_cast<std::ptrdiff_t>(bodySize),
                                      image->bytes.begin() + static_cast<std::ptrdiff_t>(image->size),
                                      [](std::uint8_t b) { return b == 0; }));
        }
    }

    for (const zr::MemoryKind memory : {zr::MemoryKind::Rom, zr::MemoryKind::Sram}) {
        const zr::WriteImage opened = zr::OpenWriteImage(path, memory);
        ZR_FUZZ_CHECK((opened.image != nullptr) == opened.error.empty());
        const bool rom = memory == zr::MemoryKind::Rom;
        if (kind >= 2 || (rom && fileLength == 0)) {
            ZR_FUZZ_CHECK(!opened.image && opened.error.rfind("Error: ", 0) == 0);
            continue;
        }
        ZR_FUZZ_CHECK(opened.image != nullptr);
        zr::ImageStream& stream = *opened.image;
        // Every block Write sends, in order, as the stream hands them out.
        const std::size_t expectedSize = rom ? std::min<std::uint64_t>(fileLength, zr::RomWriteSpan) : fileLength;
        const std::size_t blocks = rom ? zr::RomWriteSpan / zr::BlockSize
                                       : (expectedSize + zr::BlockSize - 1) / zr::BlockSize;
        std::string error;
        std::size_t k = 0;
        for (; stream.HasBlock(k); ++k) {
            const std::uint8_t* block = stream.Block(k, &error);
            ZR_FUZZ_CHECK(block != nullptr && error.empty());
            const std::size_t at = k * zr::BlockSize;  // the first copy; the ROM repeats it after
            if (at < std::min(bodySize, expectedSize)) {
                const std::size_t n = std::min({zr::BlockSize, bodySize - at, expectedSize - at});
                ZR_FUZZ_CHECK(std::equal(body + at, body + at + n, block));
            }
        }
        ZR_FUZZ_CHECK(k == blocks);
        ZR_FUZZ_CHECK(stream.Size() == expectedSize);
        ZR_FUZZ_CHECK(stream.Cut() == (rom && fileLength > zr::RomWriteSpan));
    }
    return 0;
}
