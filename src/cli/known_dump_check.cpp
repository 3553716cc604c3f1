/*
 * Gathers the lists of known dumps from the --dat files and a folder, checks one file's sums
 * against them, and puts the answer into words or JSON. CheckKnownDump fills a KnownDumpVerdict,
 * and VerdictLine and KnownDumpJson both work from that struct alone, so text and JSON tell the
 * same story. For Good and Differs the match must carry an entry, since VerdictLine uses it
 * without a test.
 */
#include "cli/known_dump_check.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "cli/known_dump_json.h"
#include "platform/path.h"

namespace zr {

namespace {

// Ignores case, so "GAMES.DAT" counts too. The cast to unsigned char is needed because tolower is
// undefined for negative values, which bytes above 127 can be where char is signed.
bool IsListName(const std::filesystem::path& path)
{
    std::string ext = platform::Utf8FromPath(path.extension());
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".dat" || ext == ".xml";
}

}  // namespace

KnownDumps LoadKnownDumps(const std::vector<std::string>& dats, const std::optional<std::filesystem::path>& folder,
                          const std::function<std::filesystem::path(const std::string&)>& resolve,
                          const std::function<void(const std::string&)>& say)
{
    KnownDumps lists;
    std::vector<std::filesystem::path> paths;
    for (const auto& dat : dats)
        paths.push_back(resolve(dat));
    if (folder) {
        // A folder that is not there holds no lists; nothing to say.
        std::error_code ec;
        std::vector<std::filesystem::path> found;
        // The error_code forms keep the walk from throwing. An error left by is_directory does not
        // end the loop, because increment sets ec afresh before the test; such an entry is kept,
        // and LoadFile decides about it.
        for (auto it = std::filesystem::directory_iterator(*folder, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            if (IsListName(it->path()) && !it->is_directory(ec))
                found.push_back(it->path());
        }
        // Directory order is unspecified; sorting gives the same load order on each run. The --dat
        // files stay in front, in the order given.
        std::sort(found.begin(), found.end());
        paths.insert(paths.end(), found.begin(), found.end());
    }
    for (const auto& path : paths) {
        if (std::string problem; !lists.LoadFile(path, &problem))
            say("zrcart: list of known dumps " + problem);
    }
    return lists;
}

KnownDumpVerdict CheckKnownDump(const KnownDumps& lists, std::span<const std::uint8_t> data,
                                const FileChecksums& whole, std::size_t gameSize)
{
    KnownDumpVerdict verdict;
    verdict.listed = lists.Count();
    verdict.fileBytes = data.size();
    verdict.match = lists.Find(data.size(), whole);
    verdict.matchedBytes = data.size();
    // A dump larger than its game may be listed only by the game's own bytes: for 4 MiB holding a
    // 1 MiB game, the first 1 MiB is hashed and looked up alone. When the whole is already Good,
    // or the game fills the file, a second lookup would add nothing.
    if (verdict.match.kind != DumpMatch::Kind::Good && gameSize < data.size()) {
        Checksums game;
        game.Update(data.data(), gameSize);
        const DumpMatch first = lists.Find(gameSize, game.Result());
        // A game found by its own bytes says more than a mismatch of the whole.
        if (first.kind == DumpMatch::Kind::Good ||
            (first.kind == DumpMatch::Kind::Differs && verdict.match.kind == DumpMatch::Kind::None)) {
            verdict.match = first;
            verdict.matchedBytes = gameSize;
        }
    }
    return verdict;
}

std::string VerdictLine(const KnownDumpVerdict& verdict)
{
    const DumpMatch& m = verdict.match;
    // Stays empty when the whole file was matched, and also for None, where matchedBytes equals
    // fileBytes.
    const std::string of =
        verdict.matchedBytes < verdict.fileBytes ? ", its first " + std::to_string(verdict.matchedBytes) + " bytes" : "";
    switch (m.kind) {
    case DumpMatch::Kind::Good: {
        std::string line = "known good: " + m.entry->name + " (from " + m.entry->source + ")";
        // A missing status or "verified" is not worth a remark; any other is shown to the user.
        if (!m.entry->status.empty() && m.entry->status != "verified")
            line += ", status " + m.entry->status;
        return line + of;
    }
    case DumpMatch::Kind::Differs:
        return "not a known dump: " + m.entry->name + " (from " + m.entry->source + ") has this size and CRC32 but another " +
               m.differing + of;
    case DumpMatch::Kind::None:
        break;
    }
    return "no match in " + std::to_string(verdict.listed) + " known dumps";
}

nlohmann::ordered_json KnownDumpJson(const KnownDumpVerdict& verdict)
{
    const DumpMatch& m = verdict.match;
    nlohmann::ordered_json known = {{"entries", verdict.listed}};
    switch (m.kind) {
    case DumpMatch::Kind::Good: known["result"] = "good"; break;
    case DumpMatch::Kind::Differs: known["result"] = "differs"; break;
    case DumpMatch::Kind::None: known["result"] = "none"; break;
    }
    // Without an entry these keys are absent, not null. With one, "status" is null when the list
    // gives none.
    if (m.entry) {
        known["name"] = m.entry->name;
        known["dat"] = m.entry->source;
        known["status"] = m.entry->status.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(m.entry->status);
        known["bytes"] = verdict.matchedBytes;
        if (m.kind == DumpMatch::Kind::Differs)
            known["differs"] = m.differing;
    }
    return known;
}

}  // namespace zr
