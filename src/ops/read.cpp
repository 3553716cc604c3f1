#include <algorithm>
#include <vector>

#include "core/checksum.h"
#include "core/game_size.h"
#include "core/file_name.h"
#include "core/text_to_int.h"
#include "ops/operation_support.h"
#include "ops/operations.h"
#include "ops/dump_file.h"
#include "platform/file.h"

namespace zr {

namespace {

// Beyond this the byte count of the last block would not fit in 32 bits.
constexpr std::int32_t kLargestDumpSize = 2147483647 - 2047;  // 2^31 - 2048
// The position formula divides by size / 100.
constexpr std::int32_t kSmallestDumpSize = 100;

}  // namespace

OperationResult Read(OperationFrame& frame, CartLink& link, ProgressListener* progress, DumpMode mode,
                     const ReadOptions& options)
{
    OperationScope scope(frame);
    OperationResult result;

    // Throws ConversionError before anything is touched.
    const std::int32_t size = TextToInt(frame.DumpSizeText());
    if (size >= 1 && size < kSmallestDumpSize)
        return Fail(frame, result, "Error: dump size " + Decimal(size) + " is too small; give 0 or at least " +
                               Decimal(kSmallestDumpSize) + " bytes");
    if (size > kLargestDumpSize)
        return Fail(frame, result, "Error: dump size " + Decimal(size) + " is too large; the largest is " +
                               Decimal(kLargestDumpSize) + " bytes");

    frame.SetProgressPosition(0);
    frame.SetProgressColour(kReadColour);
    result.phase = Phase::Connect;
    if (!link.ConnectCart())
        return NotFound(result, link);

    // A title made of a stale or empty buffer would name the dump (".zr", a hidden file).
    result.phase = Phase::Title;
    bool titleWhole = false;
    const std::string title = link.ReadCartTitle(&titleWhole);
    if (!titleWhole)
        return Fail(frame, result, "Error: the cart's title did not arrive whole; nothing was read");
    result.title = title;
    frame.SetTitleLabel(title);
    result.phase = Phase::File;
    const MemoryKind kind = frame.GetMemoryKind();
    const auto path = frame.ChooseSaveFile(TitleFileName(title, kind == MemoryKind::Rom ? ".zr" : ".ram"));
    if (!path) {
        frame.LogLine("You should save file.");
        frame.LogLine("");
        result.outcome = Outcome::NothingChosen;
        return result;
    }
    result.file = *path;

    frame.LogLine("Reading...");
    DumpFile file(*path, mode);
    if (std::string openError; !file.Open(&openError)) {
        result.error = platform::KindOf(*path) == platform::FileKind::Regular
                           ? "Error: cannot create file " + *path + " (" + openError + ")"
                           : "Error: file is not exists";
        result.cause = openError;
        frame.LogLine(result.error);
        frame.SetProgressPosition(100);
        frame.LogLine("");
        return result;
    }
    // Every way out before the end keeps what was read (Stop).
    const auto stopped = [&](std::string line, std::string cause = {}) -> OperationResult& {
        result.partFile = file.Stop(static_cast<std::uint64_t>(result.bytes.value_or(0)));
        return Fail(frame, result, std::move(line), std::move(cause));
    };
    frame.LogLine("Save file: " + *path);
    frame.LogLine("Time: " + frame.TimeText());

    // The only address of the dump: the cart moves on one block per block delivered.
    result.phase = Phase::Transfer;
    result.bytes = 0;
    if (!link.SetCartAddress(0).Moved(PacketSize))
        return stopped("Error: the cart did not take the start address; the dump stopped at 0 bytes");

    const std::uint8_t command = kind == MemoryKind::Rom ? CmdReadRom : CmdReadSram;
    ByteCountText status;
    Checksums sums;
    // The bytes in memory too, when something is done with them after the dump.
    const bool keep = options.gameOnly || options.twice || options.bytes;
    std::vector<std::uint8_t> kept;
    if (keep)
        kept.reserve(static_cast<std::size_t>(size));
    // Progress counts both reads as one transfer.
    const std::int64_t progressTotal = options.twice ? 2 * static_cast<std::int64_t>(size) : size;
    std::int64_t n = 0;
    while (n < size && !frame.CancelRequested()) {
        frame.SetProgressPosition(static_cast<int>(n / (size / 100)));
        frame.SetStatusText(status.Of(n));
        if (progress)
            progress->OnProgress(Phase::Transfer, n, progressTotal);
        frame.ProcessMessages();
        if (!link.ReceiveBlock(command, link.BlockBuffer.data()).Moved(BlockSize)) {
            frame.SetStatusText("");
            return stopped("Error: the cart did not deliver a whole block; the dump stopped at " + Decimal(n) + " bytes");
        }
        if (!file.WriteAll(link.BlockBuffer.data(), BlockSize)) {
            const std::string writeError = platform::LastErrorText();
            // Keep only the whole blocks; a part of this one may have gone in.
            (void)file.Truncate(static_cast<std::uint64_t>(n));
            frame.SetStatusText("");
            return stopped("Error: cannot write to the file (" + writeError + "); the dump stopped at " + Decimal(n) +
                               " bytes",
                           writeError);
        }
        sums.Update(link.BlockBuffer.data(), BlockSize);
        if (keep)
            kept.insert(kept.end(), link.BlockBuffer.begin(), link.BlockBuffer.begin() + BlockSize);
        n += BlockSize;
        result.bytes = n;
    }
    bool cancelled = n < size;
    if (options.twice && !cancelled) {
        // The second read, from the start again, into memory only.
        frame.LogLine("Reading again...");
        if (!link.SetCartAddress(0).Moved(PacketSize))
            return stopped("Error: the cart did not take the start address; the second read did not begin");
        std::vector<std::uint8_t> second;
        second.reserve(kept.size());
        std::int64_t m = 0;
        while (m < n && !frame.CancelRequested()) {
            frame.SetProgressPosition(static_cast<int>(m / (size / 100)));
            if (progress)
                progress->OnProgress(Phase::Transfer, n + m, progressTotal);
            frame.ProcessMessages();
            if (!link.ReceiveBlock(command, link.BlockBuffer.data()).Moved(BlockSize))
                return stopped("Error: the cart did not deliver a whole block; the second read stopped at " +
                               Decimal(m) + " bytes");
            second.insert(second.end(), link.BlockBuffer.begin(), link.BlockBuffer.begin() + BlockSize);
            m += BlockSize;
        }
        cancelled = m < n;
        if (!cancelled) {
            std::int64_t blocks = 0;
            for (std::size_t at = 0; at < kept.size(); at += BlockSize)
                blocks += std::equal(kept.begin() + at, kept.begin() + at + BlockSize, second.begin() + at) ? 0 : 1;
            if (blocks > 0) {
                const auto first = std::mismatch(kept.begin(), kept.end(), second.begin()).first - kept.begin();
                result.readsDiffer = OperationResult::ReadsDiffer{blocks, first};
                result.partFile = file.Stop(static_cast<std::uint64_t>(n));
                if (result.partFile)
                    result.secondPartFile = file.KeepAlso(second.data(), second.size(), nullptr);
                frame.SetStatusText("");
                return Fail(frame, result,
                            "Error: the two reads differ in " + Decimal(blocks) + " blocks; the first difference is at offset " +
                                Decimal(first));
            }
            result.readsAgree = true;
        }
    }
    // Only the game is kept: the rest of the span is its copies.
    std::int64_t keepBytes = n;
    if (options.gameOnly && !cancelled) {
        keepBytes = static_cast<std::int64_t>(GameSize(kept));
        result.keptBytes = keepBytes;
        if (keepBytes < n && !file.Truncate(static_cast<std::uint64_t>(keepBytes))) {
            const std::string truncateError = platform::LastErrorText();
            return stopped("Error: cannot cut the file to the game's " + Decimal(keepBytes) + " bytes (" +
                               truncateError + ")",
                           truncateError);
        }
        kept.resize(static_cast<std::size_t>(keepBytes));
    }
    // The file system may report only at close that data did not reach it (a network file system, a quota).
    if (cancelled && mode != DumpMode::InPlace) {
        result.partFile = file.Stop(static_cast<std::uint64_t>(n));
    } else if (std::string closeError; !file.Finish(static_cast<std::uint64_t>(keepBytes), &closeError)) {
        result.partFile = file.PartFile();
        frame.SetStatusText("");
        result.nameTaken = file.NameTaken();
        if (result.nameTaken)
            return Fail(frame, result, "Error: " + *path + " appeared while the dump was made; it was not replaced",
                        closeError);
        return Fail(frame, result, "Error: cannot close the file (" + closeError + "); the dump of " + Decimal(n) +
                                       " bytes may not be complete",
                    closeError);
    }
    frame.LogLine("Read size " + Decimal(n) + " is done.");
    frame.SetStatusText("");
    frame.LogLine("Time: " + frame.TimeText());
    frame.SetProgressPosition(100);
    frame.LogLine("");
    if (options.gameOnly && !cancelled) {
        Checksums game;
        game.Update(kept.data(), kept.size());
        result.digests = game.Result();
    } else {
        result.digests = sums.Result();
    }
    if (options.bytes)
        *options.bytes = cancelled ? std::vector<std::uint8_t>() : std::move(kept);
    if (!cancelled)
        result.phase = Phase::Finished;
    result.outcome = cancelled ? Outcome::Cancelled : Outcome::Done;
    return result;
}

}  // namespace zr
