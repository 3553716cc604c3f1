/*
 * Reads each named file once and reports its size, checksums, game size and, where lists are in
 * play, its standing in them, as text or as a line of JSON. Every piece read goes to both
 * DumpLookup and RepeatFinder, so one pass serves all results. The lists are loaded once, before
 * the first file. A file that fails does not stop the others; it only turns the exit status, which
 * never goes back to done.
 */
#include "cli/identify.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cli/diagnostics.h"
#include "cli/report/known_dump_report.h"
#include "cli/terminal/terminal_frame.h"
#include "core/game_size.h"
#include "dat/dump_lookup.h"
#include "platform/data_folder.h"
#include "platform/file.h"
#include "platform/path.h"

namespace zr {

namespace {

// The game size of core/game_size.h, found as the bytes go by: the smallest
// power of two period the data repeats with, looked for up to the ROM's span
// (the largest game there is), so that only that much is kept in memory.
// Data that repeats with a period P also repeats with 2P: when P fails at
// a byte, 2P holds up to that byte and is checked on from there.
class RepeatFinder {
public:
    // Pieces must come in file order, but may be cut anywhere, since the place within the period
    // is worked out from length_. While period_ is within kKept, all data seen so far repeats with
    // it.
    void Update(const std::uint8_t* data, std::size_t n)
    {
        // Filled before the compare below, because one piece can hold both the first copy and its
        // repeat.
        if (length_ < kKept) {
            const std::size_t keep = std::min<std::size_t>(n, static_cast<std::size_t>(kKept - length_));
            first_.insert(first_.end(), data, data + keep);
        }
        std::size_t at = 0;
        // Once period_ is beyond kKept there is no shorter game left to find, and the remaining
        // data is only counted.
        while (at < n && period_ <= kKept) {
            const std::uint64_t offset = length_ + at;
            if (offset < period_) {  // still inside the first copy
                at += static_cast<std::size_t>(std::min<std::uint64_t>(n - at, period_ - offset));
                continue;
            }
            const std::size_t inPeriod = static_cast<std::size_t>(offset % period_);
            // Stops at the end of the period, so that the compare stays within the bytes first_
            // holds.
            const std::size_t piece = std::min<std::size_t>(n - at, static_cast<std::size_t>(period_) - inPeriod);
            const std::uint8_t* copy = first_.data() + inPeriod;
            if (std::memcmp(data + at, copy, piece) == 0) {
                at += piece;
                continue;
            }
            at += static_cast<std::size_t>(std::mismatch(data + at, data + at + piece, copy).first - (data + at));
            // at stays on the byte that differed, which is tried again with the doubled period.
            // With a period P, a difference at offset 5P fails for P, 2P and 4P in turn; with 8P
            // it lies inside the first copy and is skipped.
            period_ *= 2;
        }
        length_ += n;
    }
    std::uint64_t GameSize() const
    {
        // A period counts only if the data is whole copies of it, and more than one: 4P gives P,
        // while P alone, 2.5P or an empty file give their own length.
        return period_ <= kKept && period_ < length_ && length_ % period_ == 0 ? period_ : length_;
    }

private:
    static constexpr std::uint64_t kKept = MemorySpan(MemoryKind::Rom);
    std::vector<std::uint8_t> first_;
    std::uint64_t period_ = kSmallestGamePeriod;
    std::uint64_t length_ = 0;
};

// IdentifyFile fills this in only after the whole file was read, so it holds nothing of use when
// that returns false.
struct Identified {
    FileChecksums sums;
    std::uint64_t size = 0;
    std::uint64_t gameSize = 0;
    KnownDumpVerdict verdict;
};

// The file read in pieces; false with the reason in *why.
bool IdentifyFile(const std::string& path, const KnownDumps& lists, Identified& out, std::string* why)
{
    platform::File file = platform::File::OpenForReading(path);
    if (!file.IsOpen()) {
        *why = "cannot read it (" + platform::LastErrorText() + ")";
        return false;
    }
    // Asked of the opened file, so it is the very file read below, and before the first Read,
    // which could wait on a pipe.
    if (file.Kind() != platform::FileKind::Regular) {
        *why = "cannot read it (not a regular file)";
        return false;
    }
    const auto size = file.Size();
    if (!size) {
        *why = "cannot read it (" + platform::LastErrorText() + ")";
        return false;
    }
    if (*size > kLargestIdentified) {
        *why = std::to_string(*size) + " bytes, far larger than any dump of this cart (8 MiB); not read";
        return false;
    }
    DumpLookup lookup(lists);
    RepeatFinder repeats;
    // One buffer serves the whole file, so memory does not grow with its size.
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    for (;;) {
        const std::int64_t n = file.Read(buffer.data(), buffer.size());
        if (n < 0) {
            *why = "cannot read it (" + platform::LastErrorText() + ")";
            return false;
        }
        if (n == 0)
            break;
        lookup.Update(buffer.data(), static_cast<std::size_t>(n));
        repeats.Update(buffer.data(), static_cast<std::size_t>(n));
    }
    out.sums = lookup.Sums();
    // The length comes from the lookup that was fed the bytes, not from the size asked for
    // earlier, so it belongs to the same data as the sums.
    out.size = lookup.Length();
    out.gameSize = repeats.GameSize();
    out.verdict = lookup.Verdict();
    return true;
}

std::string JsonLine(const nlohmann::ordered_json& object)
{
    // An indent of -1 keeps the object on one line. A file name need not be valid UTF-8, and dump
    // would throw on it by default; replace puts U+FFFD in place of the bad bytes.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

std::string TextReport(const std::string& name, const Identified& file, bool anyList)
{
    std::string text = PrintableLine(name) + ":\n";
    text += "  size: " + std::to_string(file.size) + " bytes\n";
    text += "  CRC32: " + file.sums.crc32 + "\n";
    text += "  SHA-1: " + file.sums.sha1 + "\n";
    text += "  SHA-256: " + file.sums.sha256 + "\n";
    text += "  MD5: " + file.sums.md5 + "\n";
    text += "  game size: " + std::to_string(file.gameSize) + " bytes";
    // An 8 MiB file of a 2 MiB game shows 4 copies. The division is exact, as GameSize reports a
    // shorter period only when it divides the length.
    if (file.gameSize > 0 && file.gameSize < file.size)
        text += " (" + std::to_string(file.size / file.gameSize) + " copies)";
    text += "\n";
    if (anyList) {
        text += "  " + PrintableLine(VerdictLine(file.verdict)) + "\n";
        for (const auto& warning : VerdictWarnings(file.verdict))
            text += "  " + PrintableLine(warning) + "\n";
    }
    return text;
}

nlohmann::ordered_json IdentifyJson(const std::string& name, const Identified& file, bool anyList)
{
    nlohmann::ordered_json object = {{"operation", "identify"}, {"file", name},          {"outcome", "done"},
                                     {"size", file.size},       {"crc32", file.sums.crc32}, {"sha1", file.sums.sha1},
                                     {"sha256", file.sums.sha256}, {"md5", file.sums.md5}, {"game_size", file.gameSize}};
    // Without lists the key is left out altogether, while "error" is present in each object, null
    // on success.
    if (anyList)
        object["known"] = KnownDumpJson(file.verdict);
    object["error"] = nullptr;
    return object;
}

}  // namespace

LoadedKnownDumps LoadCommandKnownDumps(const CliCommand& command, const CliIo& io,
                                       const std::function<void(const std::string&)>& say)
{
    // Relative names are taken from io.folder, if one is set, as RunIdentify does for the files
    // themselves.
    const auto resolve = [&io](const std::string& name) {
        std::filesystem::path path = platform::PathFromUtf8(name);
        return path.is_relative() && !io.folder.empty() ? io.folder / path : path;
    };
    // A folder set in io takes the place of the platform's own.
    const std::optional<std::filesystem::path> folder =
        io.knownDumpsFolder ? io.knownDumpsFolder : platform::KnownDumpsFolder();
    return LoadKnownDumps(command.dats, folder, resolve, say);
}

int RunIdentify(const CliCommand& command, CliIo& io)
{
    const auto say = [&io](const std::string& line) {
        io.err << PrintableLine(line) << '\n';
        io.err.flush();
    };
    const LoadedKnownDumps loaded =
        LoadCommandKnownDumps(command, io, [&say](const std::string& line) { say(Diagnostic(line)); });
    const KnownDumps& lists = loaded.lists;
    // A list asked for with --dat counts even if it could not be read, so the report still carries
    // a verdict line.
    const bool anyList = lists.Count() > 0 || !command.dats.empty();

    // A given list that was not read makes the run fail from the start, though the files are still
    // reported.
    int status = loaded.givenUnread.empty() ? kExitDone : kExitNotDone;
    for (const auto& name : command.files) {
        std::filesystem::path path = platform::PathFromUtf8(name);
        if (path.is_relative() && !io.folder.empty())
            path = io.folder / path;
        Identified file;
        std::string why;
        if (!IdentifyFile(platform::Utf8FromPath(path), lists, file, &why)) {
            const std::string line = Diagnostic(name + ": " + why);
            say(line);
            if (command.json)
                io.out << JsonLine({{"operation", "identify"}, {"file", name}, {"outcome", "failed"}, {"error", line}});
            io.out.flush();
            status = kExitNotDone;
            continue;
        }
        io.out << (command.json ? JsonLine(IdentifyJson(name, file, anyList)) : TextReport(name, file, anyList));
        io.out.flush();
        // --strict changes only the exit status; the report has been written by then.
        if (command.strict && !file.verdict.Good())
            status = kExitNotDone;
    }
    return status;
}

}  // namespace zr
