#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "ops/operations.h"
#include "platform/file.h"

namespace zr {

namespace {

// Sizes are 32-bit signed counts on the cart's side of the program.
constexpr std::uint64_t kImageLimit = std::uint64_t{1} << 31;

std::size_t PaddedLength(std::size_t size) { return (size + BlockSize - 1) / BlockSize * BlockSize; }

void SetError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

}  // namespace

std::optional<Image> LoadImage(const std::string& path, std::string* error, std::size_t limit)
{
    // Non-blocking, so that a named pipe without a writer cannot hold the window.
    platform::File file = platform::File::OpenForReading(path);
    if (!file.IsOpen()) {
        SetError(error, "Error: cannot open the file (" + platform::LastErrorText() + ")");
        return std::nullopt;
    }

    const platform::FileKind kind = file.Kind();
    const std::optional<std::uint64_t> size = file.Size();
    if (kind == platform::FileKind::Missing || !size) {
        SetError(error, "Error: cannot read the file (" + platform::LastErrorText() + ")");
        return std::nullopt;
    }
    if (kind == platform::FileKind::Folder) {
        SetError(error, "Error: cannot read the file (" + std::string(std::strerror(EISDIR)) + ")");
        return std::nullopt;
    }
    // A device or a pipe has no size to load it whole by.
    if (kind != platform::FileKind::Regular) {
        SetError(error, "Error: cannot read the file (not a regular file)");
        return std::nullopt;
    }
    const std::uint64_t fileLength = *size;
    const std::uint64_t length = std::min<std::uint64_t>(fileLength, limit);
    if (length >= kImageLimit) {
        SetError(error, "Error: the file is 2 GiB or more; it cannot be written to the cart");
        return std::nullopt;
    }

    Image image;
    try {
        // Always longer than the image (a whole extra block when the size is a
        // multiple of 2048), so that every block is taken in place.
        image.bytes.resize(PaddedLength(static_cast<std::size_t>(length) + 1));
    } catch (const std::bad_alloc&) {
        SetError(error, "Error: the file is too large to hold in memory");
        return std::nullopt;
    } catch (const std::length_error&) {
        SetError(error, "Error: the file is too large to hold in memory");
        return std::nullopt;
    }

    // Read whole; a file that shrinks meanwhile gives what it delivered.
    std::size_t got = 0;
    while (got < length) {
        const std::int64_t n = file.Read(image.bytes.data() + got, static_cast<std::size_t>(length) - got);
        if (n < 0) {
            SetError(error, "Error: cannot read the file (" + platform::LastErrorText() + ")");
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // The bytes past the file's end (or a shrunk file's) are filler.
    std::fill(image.bytes.begin() + static_cast<std::ptrdiff_t>(got), image.bytes.end(), 0xFF);
    image.size = got;
    image.fileLength = fileLength;
    image.cut = got == length && fileLength > length;
    return image;
}

WriteImage LoadWriteImage(const std::string& path, MemoryKind kind)
{
    WriteImage loaded;
    loaded.image = LoadImage(path, &loaded.error, kind == MemoryKind::Rom ? RomWriteSpan : kWholeFile);
    if (loaded.image && kind == MemoryKind::Rom && loaded.image->size == 0) {
        loaded.image.reset();
        loaded.error = "Error: the file is empty; there is nothing to write to the ROM";
    }
    return loaded;
}

std::size_t ImageBlockCount(const Image& image, MemoryKind kind)
{
    if (kind == MemoryKind::Rom)
        return image.size == 0 ? 0 : RomWriteSpan / BlockSize;
    return PaddedLength(image.size) / BlockSize;
}

const std::uint8_t* ImageBlock(const Image& image, MemoryKind kind, std::size_t k)
{
    std::size_t offset = k * BlockSize;
    if (kind == MemoryKind::Rom && image.size > 0)
        offset %= PaddedLength(image.size);
    return image.bytes.data() + offset;
}

VerifyResult VerifyWrite(CartLink& link, MemoryKind kind, const Image& image,
                         const std::function<bool()>& cancelRequested, ProgressListener* progress)
{
    VerifyResult result;
    if (!link.SetCartAddress(0).Moved(PacketSize)) {
        result.transferOk = false;
        result.error = "Error: the cart did not take the start address; the check stopped at 0 bytes";
        return result;
    }
    const std::uint8_t command = kind == MemoryKind::Rom ? CmdReadRom : CmdReadSram;
    const std::size_t count = ImageBlockCount(image, kind);
    for (std::size_t k = 0; k < count; ++k) {
        if (cancelRequested && cancelRequested()) {
            result.cancelled = true;
            return result;
        }
        if (progress)
            progress->OnProgress(Phase::Verify, static_cast<std::int64_t>(k * BlockSize),
                                 static_cast<std::int64_t>(count * BlockSize));
        if (!link.ReceiveBlock(command, link.BlockBuffer.data()).Moved(BlockSize)) {
            result.transferOk = false;
            result.error = "Error: the cart did not deliver a whole block; the check stopped at " +
                           std::to_string(k * BlockSize) + " bytes";
            return result;
        }
        const std::uint8_t* expected = ImageBlock(image, kind, k);
        const auto mismatch = std::mismatch(expected, expected + BlockSize, link.BlockBuffer.data());
        if (mismatch.first != expected + BlockSize) {
            result.matches = false;
            result.firstDifference = k * BlockSize + static_cast<std::size_t>(mismatch.first - expected);
            result.expected = *mismatch.first;
            result.actual = *mismatch.second;
            return result;
        }
    }
    return result;
}

}  // namespace zr
