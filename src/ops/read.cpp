#include <algorithm>
#include <functional>
#include <vector>

#include "core/checksum.h"
#include "core/file_name.h"
#include "core/game_size.h"
#include "ops/dump_file.h"
#include "ops/dump_size.h"
#include "ops/operation_support.h"
#include "ops/operations.h"
#include "platform/file.h"

namespace zr {

namespace {

// One dump on its way: what its passes, its compare and its end share.
struct Dump {
    OperationFrame& frame;
    CartLink& link;
    ProgressListener* progress;
    DumpFile& file;
    OperationResult& result;
    std::uint8_t command;
    std::int64_t size;           // as asked
    std::int64_t progressTotal;  // both reads count as one transfer
    Checksums sums;              // of the bytes that went into the file
    // The bytes in memory too, when something is done with them after the dump.
    bool keep;
    std::vector<std::uint8_t> kept;
};

// Ends a dump before its end, keeping what was read (Stop).
OperationResult& Stopped(Dump& dump, std::string line, std::string cause = {})
{
    dump.result.partFile = dump.file.Stop(static_cast<std::uint64_t>(dump.result.bytes.value_or(0)));
    return Fail(dump.frame, dump.result, std::move(line), std::move(cause));
}

// How a pass ended: the bytes it took, and why it stopped early if it did.
struct PassEnd {
    std::int64_t bytes = 0;
    bool cancelled = false;
    std::string error, cause;  // "" unless the pass failed
};

// Takes one block of a pass at offset at; the error line ("" when taken), the system's reason in *cause.
using TakeBlock = std::function<std::string(const std::uint8_t* block, std::int64_t at, std::string* cause)>;

// One read of the memory from where the address points, block after block,
// until end bytes or a Cancel. The dump's own pass shows its count in the
// status (status given); what names the read in its error line.
PassEnd ReadPass(Dump& dump, std::int64_t end, std::int64_t progressBase, ByteCountText* status,
                 std::string_view what, const TakeBlock& take)
{
    PassEnd pass;
    OperationFrame& frame = dump.frame;
    while (pass.bytes < end && !frame.CancelRequested()) {
        frame.SetProgressPosition(static_cast<int>(pass.bytes / (dump.size / 100)));
        if (status)
            frame.SetStatusText(status->Of(pass.bytes));
        if (dump.progress)
            dump.progress->OnProgress(Phase::Transfer, progressBase + pass.bytes, dump.progressTotal);
        frame.ProcessMessages();
        if (!dump.link.ReceiveBlock(dump.command).Moved(BlockSize))
            pass.error = "Error: the cart did not deliver a whole block; " + std::string(what) + " stopped at " +
                         Decimal(pass.bytes) + " bytes";
        else
            pass.error = take(dump.link.Block().data(), pass.bytes, &pass.cause);
        if (!pass.error.empty()) {
            if (status)
                frame.SetStatusText("");
            return pass;
        }
        pass.bytes += BlockSize;
    }
    pass.cancelled = pass.bytes < end;
    return pass;
}

// The dump's own pass: each block into the file, the sums and, when kept, memory.
PassEnd FirstPass(Dump& dump)
{
    ByteCountText status;
    return ReadPass(dump, dump.size, 0, &status, "the dump",
                    [&dump](const std::uint8_t* block, std::int64_t at, std::string* cause) -> std::string {
                        if (!dump.file.WriteAll(block, BlockSize)) {
                            *cause = platform::LastErrorText();
                            // Keep only the whole blocks; a part of this one may have gone in.
                            (void)dump.file.Truncate(static_cast<std::uint64_t>(at));
                            return "Error: cannot write to the file (" + *cause + "); the dump stopped at " +
                                   Decimal(at) + " bytes";
                        }
                        dump.sums.Update(block, BlockSize);
                        if (dump.keep)
                            dump.kept.insert(dump.kept.end(), block, block + BlockSize);
                        dump.result.bytes = at + BlockSize;
                        return {};
                    });
}

// The blocks in which two reads differ, and the first byte that does; nullopt when they agree.
std::optional<OperationResult::ReadsDiffer> Compare(const std::vector<std::uint8_t>& first,
                                                    const std::vector<std::uint8_t>& second)
{
    std::int64_t blocks = 0;
    for (std::size_t at = 0; at < first.size(); at += BlockSize)
        blocks += std::equal(first.begin() + at, first.begin() + at + BlockSize, second.begin() + at) ? 0 : 1;
    if (blocks == 0)
        return std::nullopt;
    const auto offset = std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
    return OperationResult::ReadsDiffer{blocks, offset};
}

// Two reads that differ: the first kept as NAME.part, the second as NAME.2.part.
OperationResult& KeepBothReads(Dump& dump, const OperationResult::ReadsDiffer& differ,
                               const std::vector<std::uint8_t>& second)
{
    OperationResult& result = dump.result;
    result.readsDiffer = differ;
    result.partFile = dump.file.Stop(static_cast<std::uint64_t>(result.bytes.value_or(0)));
    if (result.partFile)
        result.secondPartFile = dump.file.KeepAlso(second.data(), second.size(), nullptr);
    dump.frame.SetStatusText("");
    return Fail(dump.frame, result,
                "Error: the two reads differ in " + Decimal(differ.blocks) + " blocks; the first difference is at offset " +
                    Decimal(differ.firstOffset));
}

// --twice: the memory read again, into memory only, and compared with the
// first. *cancelled tells a Cancel in it; nullptr when the dump goes on.
OperationResult* ReadAgainAndCompare(Dump& dump, bool* cancelled)
{
    dump.frame.LogLine("Reading again...");
    if (!dump.link.SetCartAddress(0).Moved(PacketSize))
        return &Stopped(dump, "Error: the cart did not take the start address; the second read did not begin");
    std::vector<std::uint8_t> second;
    second.reserve(dump.kept.size());
    const auto n = static_cast<std::int64_t>(dump.kept.size());
    const PassEnd pass =
        ReadPass(dump, n, n, nullptr, "the second read", [&second](const std::uint8_t* block, std::int64_t, std::string*) {
            second.insert(second.end(), block, block + BlockSize);
            return std::string();
        });
    if (!pass.error.empty())
        return &Stopped(dump, pass.error);
    *cancelled = pass.cancelled;
    if (pass.cancelled)
        return nullptr;
    if (const auto differ = Compare(dump.kept, second))
        return &KeepBothReads(dump, *differ, second);
    dump.result.readsAgree = true;
    return nullptr;
}

// --size auto: only the game is kept, the rest of the span being its copies.
// The bytes the file keeps, or the failure.
OperationResult* KeepTheGame(Dump& dump, const ReadOptions& options, std::int64_t* keepBytes)
{
    *keepBytes = static_cast<std::int64_t>(options.gameSize ? options.gameSize(dump.kept) : GameSize(dump.kept));
    dump.result.keptBytes = *keepBytes;
    if (*keepBytes < dump.result.bytes.value_or(0) && !dump.file.Truncate(static_cast<std::uint64_t>(*keepBytes))) {
        const std::string truncateError = platform::LastErrorText();
        return &Stopped(dump,
                        "Error: cannot cut the file to the game's " + Decimal(*keepBytes) + " bytes (" + truncateError +
                            ")",
                        truncateError);
    }
    dump.kept.resize(static_cast<std::size_t>(*keepBytes));
    return nullptr;
}

// The file closed (or kept as a part when cancelled), the closing lines, the sums.
OperationResult& EndDump(Dump& dump, DumpMode mode, bool cancelled, std::int64_t keepBytes, bool gameOnly)
{
    OperationResult& result = dump.result;
    OperationFrame& frame = dump.frame;
    const std::int64_t n = result.bytes.value_or(0);
    // The file system may report only at close that data did not reach it (a network file system, a quota).
    if (cancelled && mode != DumpMode::InPlace) {
        result.partFile = dump.file.Stop(static_cast<std::uint64_t>(n));
    } else if (std::string closeError; !dump.file.Finish(static_cast<std::uint64_t>(keepBytes), &closeError)) {
        result.partFile = dump.file.PartFile();
        frame.SetStatusText("");
        result.nameTaken = dump.file.NameTaken();
        if (result.nameTaken)
            return Fail(frame, result,
                        "Error: " + result.file.value_or("") + " appeared while the dump was made; it was not replaced",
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
    if (gameOnly && !cancelled) {
        Checksums game;
        game.Update(dump.kept.data(), dump.kept.size());
        result.digests = game.Result();
    } else {
        result.digests = dump.sums.Result();
    }
    if (!cancelled)
        result.phase = Phase::Finished;
    result.outcome = cancelled ? Outcome::Cancelled : Outcome::Done;
    return result;
}

// From the start address to the end: the read, once or twice, and what is kept.
OperationResult& RunDump(Dump& dump, DumpMode mode, const ReadOptions& options)
{
    // The only address of the dump: the cart moves on one block per block delivered.
    dump.result.phase = Phase::Transfer;
    dump.result.bytes = 0;
    if (!dump.link.SetCartAddress(0).Moved(PacketSize))
        return Stopped(dump, "Error: the cart did not take the start address; the dump stopped at 0 bytes");
    if (dump.keep)
        dump.kept.reserve(static_cast<std::size_t>(dump.size));
    const PassEnd first = FirstPass(dump);
    if (!first.error.empty())
        return Stopped(dump, first.error, first.cause);
    bool cancelled = first.cancelled;
    if (options.twice && !cancelled) {
        if (OperationResult* failed = ReadAgainAndCompare(dump, &cancelled))
            return *failed;
    }
    std::int64_t keepBytes = first.bytes;
    if (options.gameOnly && !cancelled) {
        if (OperationResult* failed = KeepTheGame(dump, options, &keepBytes))
            return *failed;
    }
    OperationResult& result = EndDump(dump, mode, cancelled, keepBytes, options.gameOnly);
    if (options.bytes && result.outcome != Outcome::Failed)
        *options.bytes = cancelled ? std::vector<std::uint8_t>() : std::move(dump.kept);
    return result;
}

// The title read whole and shown, and the file chosen under its name; nullopt
// with the result ended when the read goes no further.
std::optional<std::string> ChooseDumpFile(OperationFrame& frame, CartLink& link, OperationResult& result)
{
    // A title made of a stale or empty buffer would name the dump (".zr", a hidden file).
    result.phase = Phase::Title;
    bool titleWhole = false;
    const std::string title = link.ReadCartTitle(&titleWhole);
    if (!titleWhole) {
        Fail(frame, result, "Error: the cart's title did not arrive whole; nothing was read");
        return std::nullopt;
    }
    result.title = title;
    frame.SetTitleLabel(title);
    result.phase = Phase::File;
    const auto path =
        frame.ChooseSaveFile(TitleFileName(title, frame.GetMemoryKind() == MemoryKind::Rom ? ".zr" : ".ram"));
    if (!path) {
        frame.LogLine("You should save file.");
        frame.LogLine("");
        result.outcome = Outcome::NothingChosen;
        return std::nullopt;
    }
    result.file = *path;
    return path;
}

// The file made, or the log's line for why it was not.
bool OpenDumpFile(OperationFrame& frame, DumpFile& file, const std::string& path, OperationResult& result)
{
    frame.LogLine("Reading...");
    if (std::string openError; !file.Open(&openError)) {
        result.error = platform::KindOf(path) == platform::FileKind::Regular
                           ? "Error: cannot create file " + path + " (" + openError + ")"
                           : "Error: file is not exists";
        result.cause = openError;
        frame.LogLine(result.error);
        frame.SetProgressPosition(100);
        frame.LogLine("");
        return false;
    }
    frame.LogLine("Save file: " + path);
    frame.LogLine("Time: " + frame.TimeText());
    return true;
}

}  // namespace

OperationResult Read(OperationFrame& frame, CartLink& link, ProgressListener* progress, DumpMode mode,
                     const ReadOptions& options)
{
    OperationScope scope(frame);
    OperationResult result;
    if (CancelledBeforeStart(frame, result))
        return result;

    // Throws ConversionError before anything is touched.
    const DumpSize size = SizeBoxDumpSize(frame.DumpSizeText());
    if (!size.error.empty())
        return Fail(frame, result, size.error);

    frame.SetProgressPosition(0);
    frame.SetProgressColour(kReadColour);
    result.phase = Phase::Connect;
    if (!link.ConnectCart())
        return NotFound(result, link);
    const auto path = ChooseDumpFile(frame, link, result);
    if (!path)
        return result;
    DumpFile file(*path, mode);
    if (!OpenDumpFile(frame, file, *path, result))
        return result;

    const MemoryKind kind = frame.GetMemoryKind();
    const std::int64_t progressTotal = options.twice ? 2 * static_cast<std::int64_t>(size.bytes) : size.bytes;
    const bool keep = options.gameOnly || options.twice || options.bytes;
    Dump dump{frame, link, progress, file, result, kind == MemoryKind::Rom ? CmdReadRom : CmdReadSram,
              size.bytes, progressTotal, {}, keep, {}};
    return RunDump(dump, mode, options);
}

}  // namespace zr
