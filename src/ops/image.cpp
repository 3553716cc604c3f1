#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <zlib.h>

#include "ops/operations.h"
#include "platform/file.h"

namespace zr {

namespace {

// Sizes are 32-bit signed counts on the cart's side of the program.
constexpr std::uint64_t kImageLimit = std::uint64_t{1} << 31;
constexpr std::size_t kWholeFile = SIZE_MAX;

std::size_t PaddedLength(std::size_t size) { return (size + BlockSize - 1) / BlockSize * BlockSize; }

void SetError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

// Opens an image file and checks what would be read of it: at most limit
// bytes, into *length; the file's own length into *fileLength.
platform::File OpenImageFile(const std::string& path, std::size_t limit, std::string* error,
                             std::uint64_t* fileLength, std::size_t* length)
{
    // Non-blocking, so that a named pipe without a writer cannot hold the window.
    platform::File file = platform::File::OpenForReading(path);
    if (!file.IsOpen()) {
        SetError(error, "Error: cannot open the file (" + platform::LastErrorText() + ")");
        return {};
    }

    const platform::FileKind kind = file.Kind();
    const std::optional<std::uint64_t> size = file.Size();
    if (kind == platform::FileKind::Missing || !size) {
        SetError(error, "Error: cannot read the file (" + platform::LastErrorText() + ")");
        return {};
    }
    if (kind == platform::FileKind::Folder) {
        SetError(error, "Error: cannot read the file (" + std::string(std::strerror(EISDIR)) + ")");
        return {};
    }
    // A device or a pipe has no size to load it whole by.
    if (kind != platform::FileKind::Regular) {
        SetError(error, "Error: cannot read the file (not a regular file)");
        return {};
    }
    *fileLength = *size;
    const std::uint64_t taken = std::min<std::uint64_t>(*size, limit);
    if (taken >= kImageLimit) {
        SetError(error, "Error: the file is 2 GiB or more; it cannot be written to the cart");
        return {};
    }
    *length = static_cast<std::size_t>(taken);
    return file;
}

// Reads up to n bytes, going on after a partial read: fewer only at the file's end.
std::int64_t ReadFully(platform::File& file, std::uint8_t* dst, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const std::int64_t r = file.Read(dst + got, n - got);
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(got);
}

std::uint32_t BlockCrc(const std::uint8_t* block)
{
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), block, static_cast<uInt>(BlockSize)));
}

}  // namespace

std::shared_ptr<ImageStream> ImageStream::Open(const std::string& path, MemoryKind kind, std::string* error)
{
    std::shared_ptr<ImageStream> stream(new ImageStream);
    stream->file_ = OpenImageFile(path, kind == MemoryKind::Rom ? RomWriteSpan : kWholeFile, error,
                                  &stream->fileLength_, &stream->length_);
    if (!stream->file_.IsOpen())
        return nullptr;
    if (kind == MemoryKind::Rom && stream->length_ == 0) {
        SetError(error, "Error: the file is empty; there is nothing to write to the ROM");
        return nullptr;
    }
    stream->path_ = path;
    stream->kind_ = kind;
    const std::size_t kept = kind == MemoryKind::Rom ? stream->length_ : std::min(stream->length_, kSramKeptSpan);
    // Always longer than what is kept (a whole extra block when that is a
    // multiple of 2048); its pages are touched only as the file is read.
    stream->kept_.bytes.resize(PaddedLength(kept + 1));
    stream->kept_.fileLength = stream->fileLength_;
    // An empty SRAM image has no block to read: it is whole already, and all filler.
    if (stream->length_ == 0) {
        stream->ended_ = true;
        std::fill(stream->kept_.bytes.begin(), stream->kept_.bytes.end(), 0xFF);
    }
    if (kind == MemoryKind::Sram && stream->length_ > kSramKeptSpan) {
        stream->block_.resize(BlockSize);
        stream->crcs_.reserve((stream->length_ - kSramKeptSpan + BlockSize - 1) / BlockSize);
    }
    return stream;
}

bool ImageStream::HasBlock(std::size_t k) const
{
    const std::size_t known = ended_ ? got_ : length_;
    if (kind_ == MemoryKind::Rom)
        return known > 0 && k < RomWriteSpan / BlockSize;
    return k * BlockSize < known;
}

const std::uint8_t* ImageStream::Block(std::size_t k, std::string* error)
{
    if (!failure_.empty()) {
        SetError(error, failure_);
        return nullptr;
    }
    const std::size_t at = k * BlockSize;
    if (!ended_ && k == next_ && at < length_) {
        const bool keep = kind_ == MemoryKind::Rom || at < kSramKeptSpan;
        std::uint8_t* dst = keep ? kept_.bytes.data() + at : block_.data();
        const std::size_t want = std::min(BlockSize, length_ - at);
        const std::int64_t n = ReadFully(file_, dst, want);
        if (n < 0)
            failure_ = "Error: cannot read the file (" + platform::LastErrorText() + ")";
        // Cut short while it is sent, the cart would get part old file, part
        // filler (the ROM's later copies repeating a shorter image).
        else if (static_cast<std::size_t>(n) < want)
            failure_ = "Error: the file shrank while it was written (to " +
                       std::to_string(file_.Size().value_or(at + static_cast<std::size_t>(n))) + " bytes from " +
                       std::to_string(fileLength_) + "); the write stopped at " + std::to_string(at) + " bytes";
        if (!failure_.empty()) {
            SetError(error, failure_);
            ended_ = true;
            return nullptr;
        }
        got_ += static_cast<std::size_t>(n);
        ++next_;
        // Past the file's end (or a shrunk file's) the block is filler.
        std::fill(dst + n, dst + BlockSize, 0xFF);
        if (got_ == length_)
            ended_ = true;
        kept_.size = std::min(got_, kind_ == MemoryKind::Rom ? length_ : kSramKeptSpan);
        kept_.cut = got_ == length_ && fileLength_ > length_;
        if (ended_)
            std::fill(kept_.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(kept_.size, kept_.bytes.size())),
                      kept_.bytes.end(), 0xFF);
        if (n > 0) {
            if (!keep)
                crcs_.push_back(BlockCrc(dst));
            return dst;
        }
    }
    if (!ended_ || !HasBlock(k) || kind_ != MemoryKind::Rom)
        return nullptr;
    // The ROM's later blocks repeat the image from each 2048-byte boundary.
    return ImageBlock(kept_, MemoryKind::Rom, k);
}

WriteImage OpenWriteImage(const std::string& path, MemoryKind kind)
{
    WriteImage opened;
    opened.image = ImageStream::Open(path, kind, &opened.error);
    return opened;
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

namespace {

// Reads back count blocks and compares each with expected(k); expected gives
// nullptr, with the reason in *error, when it has no block to compare with.
VerifyResult VerifyBlocks(CartLink& link, MemoryKind kind, std::size_t count,
                          const std::function<const std::uint8_t*(std::size_t, std::string*)>& expectedBlock,
                          const std::function<bool()>& cancelRequested, ProgressListener* progress, VerifyStop stop)
{
    VerifyResult result;
    if (!link.SetCartAddress(0).Moved(PacketSize)) {
        result.transferOk = false;
        result.error = "Error: the cart did not take the start address; the check stopped at 0 bytes";
        return result;
    }
    const std::uint8_t command = kind == MemoryKind::Rom ? CmdReadRom : CmdReadSram;
    for (std::size_t k = 0; k < count; ++k) {
        if (cancelRequested && cancelRequested()) {
            result.cancelled = true;
            return result;
        }
        if (progress)
            progress->OnProgress(Phase::Verify, static_cast<std::int64_t>(k * BlockSize),
                                 static_cast<std::int64_t>(count * BlockSize));
        if (!link.ReceiveBlock(command).Moved(BlockSize)) {
            result.transferOk = false;
            result.error = "Error: the cart did not deliver a whole block; the check stopped at " +
                           std::to_string(k * BlockSize) + " bytes";
            return result;
        }
        std::string why;
        const std::uint8_t* expected = expectedBlock(k, &why);
        if (!expected) {
            result.transferOk = false;
            result.error = why + "; the check stopped at " + std::to_string(k * BlockSize) + " bytes";
            return result;
        }
        const auto mismatch = std::mismatch(expected, expected + BlockSize, link.Block().data());
        result.comparedBytes = (k + 1) * BlockSize;
        if (mismatch.first != expected + BlockSize) {
            if (result.matches) {
                result.firstDifference = k * BlockSize + static_cast<std::size_t>(mismatch.first - expected);
                result.expected = *mismatch.first;
                result.actual = *mismatch.second;
            }
            result.matches = false;
            ++result.differingBlocks;
            if (stop == VerifyStop::AtFirstDifference)
                return result;
        }
    }
    return result;
}

}  // namespace

VerifyResult VerifyWrite(CartLink& link, const ImageStream& sent, VerifySpan span,
                         const std::function<bool()>& cancelRequested, ProgressListener* progress, VerifyStop stop)
{
    const MemoryKind kind = sent.Kind();
    const Image& kept = sent.Kept();
    if (kind == MemoryKind::Rom)
        return VerifyBlocks(
            link, kind, span == VerifySpan::Full ? ImageBlockCount(kept, kind) : sent.ImageBlocks(),
            [&](std::size_t k, std::string*) { return ImageBlock(kept, kind, k); }, cancelRequested, progress, stop);

    // The SRAM's blocks past the kept start come from the file again, each
    // known by its CRC-32 to be the block that was sent.
    constexpr std::size_t keptBlocks = kSramKeptSpan / BlockSize;
    platform::File file;
    std::vector<std::uint8_t> block(BlockSize);
    const auto expected = [&](std::size_t k, std::string* error) -> const std::uint8_t* {
        if (k < keptBlocks)
            return kept.bytes.data() + k * BlockSize;
        const auto changed = [error] {
            SetError(error, "Error: the file changed after it was written");
            return nullptr;
        };
        if (!file.IsOpen()) {
            file = platform::File::OpenForReading(sent.Path());
            if (!file.IsOpen())
                return changed();
            for (std::size_t skip = 0; skip < keptBlocks; ++skip)
                if (ReadFully(file, block.data(), BlockSize) != static_cast<std::int64_t>(BlockSize))
                    return changed();
        }
        const std::size_t at = k * BlockSize;
        const std::size_t want = std::min(BlockSize, sent.Size() - at);
        if (ReadFully(file, block.data(), want) != static_cast<std::int64_t>(want))
            return changed();
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(want), block.end(), 0xFF);
        if (k - keptBlocks >= sent.LaterBlockCrcs().size() || BlockCrc(block.data()) != sent.LaterBlockCrcs()[k - keptBlocks])
            return changed();
        return block.data();
    };
    return VerifyBlocks(link, kind, sent.ImageBlocks(), expected, cancelRequested, progress, stop);
}

}  // namespace zr
