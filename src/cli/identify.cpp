#include "cli/identify.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "cli/known_dump_check.h"
#include "cli/known_dump_json.h"
#include "cli/terminal/terminal_frame.h"
#include "core/game_size.h"
#include "platform/data_folder.h"
#include "platform/file.h"
#include "platform/path.h"

namespace zr {

namespace {

// The whole file, or "" with the reason in *why.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string* why)
{
    platform::File file = platform::File::OpenForReading(path);
    if (!file.IsOpen()) {
        *why = platform::LastErrorText();
        return false;
    }
    if (file.Kind() != platform::FileKind::Regular) {
        *why = "not a regular file";
        return false;
    }
    const auto size = file.Size();
    if (!size) {
        *why = platform::LastErrorText();
        return false;
    }
    bytes.resize(static_cast<std::size_t>(*size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::int64_t n = file.Read(bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            *why = platform::LastErrorText();
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return true;
}

}  // namespace

KnownDumps LoadCommandKnownDumps(const CliCommand& command, const CliIo& io,
                                 const std::function<void(const std::string&)>& say)
{
    const auto resolve = [&io](const std::string& name) {
        std::filesystem::path path = platform::PathFromUtf8(name);
        return path.is_relative() && !io.folder.empty() ? io.folder / path : path;
    };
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
    const KnownDumps lists = LoadCommandKnownDumps(command, io, say);
    const bool anyList = lists.Count() > 0 || !command.dats.empty();

    int status = kExitDone;
    for (const auto& name : command.files) {
        std::filesystem::path path = platform::PathFromUtf8(name);
        if (path.is_relative() && !io.folder.empty())
            path = io.folder / path;
        std::vector<std::uint8_t> bytes;
        std::string why;
        if (!ReadWholeFile(platform::Utf8FromPath(path), bytes, &why)) {
            const std::string line = "zrcart: " + name + ": cannot read it (" + why + ")";
            say(line);
            if (command.json) {
                const nlohmann::ordered_json object = {
                    {"operation", "identify"}, {"file", name}, {"outcome", "failed"}, {"error", line}};
                io.out << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
            }
            status = kExitNotDone;
            continue;
        }
        Checksums sums;
        sums.Update(bytes.data(), bytes.size());
        const FileChecksums whole = sums.Result();
        const std::size_t gameSize = GameSize(bytes);
        std::optional<KnownDumpVerdict> verdict;
        if (anyList)
            verdict = CheckKnownDump(lists, bytes, whole, gameSize);

        if (command.json) {
            nlohmann::ordered_json object = {{"operation", "identify"}, {"file", name},         {"outcome", "done"},
                                             {"size", bytes.size()},    {"crc32", whole.crc32}, {"sha1", whole.sha1},
                                             {"sha256", whole.sha256},  {"game_size", gameSize}};
            if (verdict)
                object["known"] = KnownDumpJson(*verdict);
            object["error"] = nullptr;
            io.out << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        } else {
            std::string text = PrintableLine(name) + ":\n";
            text += "  size: " + std::to_string(bytes.size()) + " bytes\n";
            text += "  CRC32: " + whole.crc32 + "\n";
            text += "  SHA-1: " + whole.sha1 + "\n";
            text += "  SHA-256: " + whole.sha256 + "\n";
            text += "  game size: " + std::to_string(gameSize) + " bytes";
            if (gameSize > 0 && gameSize < bytes.size())
                text += " (" + std::to_string(bytes.size() / gameSize) + " copies)";
            text += "\n";
            if (verdict)
                text += "  " + PrintableLine(VerdictLine(*verdict)) + "\n";
            io.out << text;
        }
        io.out.flush();
    }
    return status;
}

}  // namespace zr
