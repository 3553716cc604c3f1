/*
 * Loads lists into one vector of entries and answers lookups through a hash index keyed by size
 * and CRC32. LoadFile reads a whole file and hands its text to LoadText, which parses it apart and
 * appends only when all of it was read. Find judges each entry under the dump's key by its longer
 * sums and keeps the one of highest Rank. The index holds positions, which survive growth of the
 * vector, but a DumpMatch points into it, so loading another list can leave earlier matches
 * dangling.
 */
#include "dat/known_dumps.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/file.h"
#include "platform/path.h"

namespace zr {

namespace {

std::string_view SkipSpace(std::string_view text)
{
    // A UTF-8 byte order mark before the first word.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    return text;
}

// Only text is lowered, so word must be lower case already. The bracket may follow after spaces:
// "Game (" matches "game", while "games (" does not, as an "s" comes where the bracket should.
bool StartsWithWord(std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    text.remove_prefix(word.size());
    text = SkipSpace(text);
    return !text.empty() && text.front() == '(';
}

bool Bad(const KnownDump& entry)
{
    return entry.status == "baddump" || entry.status == "nodump";
}

// One entry whose size and CRC32 agree, against the dump's longer sums.
DumpMatch Judge(const KnownDump& entry, const FileChecksums& sums)
{
    DumpMatch match;
    match.entry = &entry;
    // Find picks entries by size and CRC32, so that sum has agreed before this call. Both vectors
    // therefore start with one name, and ByLongerSum asks for more than one.
    match.checked = {"CRC32"};
    match.agreed = {"CRC32"};
    // This order decides which sum is named in differing: if SHA-1 and MD5 both disagree, it says
    // "SHA-1".
    const std::pair<const char*, std::pair<const std::string*, const std::string*>> longer[] = {
        {"SHA-1", {&entry.sha1, &sums.sha1}}, {"SHA-256", {&entry.sha256, &sums.sha256}}, {"MD5", {&entry.md5, &sums.md5}}};
    for (const auto& [name, pair] : longer) {
        const auto [listed, own] = pair;
        // A sum missing on either side counts neither for nor against the entry.
        if (listed->empty() || own->empty())
            continue;
        match.checked.push_back(name);
        if (*listed == *own)
            match.agreed.push_back(name);
        else if (match.differing.empty())
            match.differing = name;
    }
    // One disagreement outweighs everything else: an entry whose MD5 agrees but whose SHA-1 does
    // not is Differs, whatever its status.
    if (!match.differing.empty())
        match.kind = DumpMatch::Kind::Differs;
    else if (Bad(entry))
        match.kind = DumpMatch::Kind::BadDump;
    else
        match.kind = match.ByLongerSum() ? DumpMatch::Kind::Good : DumpMatch::Kind::CrcOnly;
    return match;
}

}  // namespace

// A bad dump ranks level with a good one found by the same kind of sum, so between those two the
// load order decides.
int Rank(const DumpMatch& match)
{
    switch (match.kind) {
    case DumpMatch::Kind::None: return 0;
    case DumpMatch::Kind::Differs: return 1;
    case DumpMatch::Kind::CrcOnly: return 2;
    case DumpMatch::Kind::Good:
    case DumpMatch::Kind::BadDump: return match.ByLongerSum() ? 3 : 2;
    }
    return 0;
}

bool LooksLikeClrMamePro(std::string_view text)
{
    text = SkipSpace(text);
    return StartsWithWord(text, "clrmamepro") || StartsWithWord(text, "game") || StartsWithWord(text, "machine");
}

bool KnownDumps::LoadFile(const std::filesystem::path& path, std::string* problem)
{
    const std::string name = platform::Utf8FromPath(path);
    const auto say = [&](const std::string& why) {
        if (problem)
            *problem = name + ": " + why;
        return false;
    };
    platform::File file = platform::File::OpenForReading(name);
    if (!file.IsOpen())
        return say("cannot read it (" + platform::LastErrorText() + ")");
    if (file.Kind() != platform::FileKind::Regular)
        return say("not a regular file");
    const auto length = file.Size();
    if (!length)
        return say("cannot read it (" + platform::LastErrorText() + ")");
    // Checked before the buffer is allocated, so an oversized file costs no memory. The shift
    // turns bytes into MiB for the message: 256 << 20 bytes reads as 256.
    if (*length > kLargestList)
        return say(std::to_string(*length) + " bytes, larger than a list of known dumps may be (" +
                   std::to_string(kLargestList >> 20) + " MiB); not read");
    std::string text(static_cast<std::size_t>(*length), '\0');
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so it repeats until the buffer is full. Zero means
    // the file ended before the size it reported, and the resize below then cuts the unfilled
    // tail.
    while (got < text.size()) {
        const std::int64_t n = file.Read(text.data() + got, text.size() - got);
        if (n < 0)
            return say("cannot read it (" + platform::LastErrorText() + ")");
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    std::string why;
    if (!LoadText(text, platform::Utf8FromPath(path.filename()), &why))
        return say(why);
    return true;
}

bool KnownDumps::LoadText(std::string_view text, std::string_view source, std::string* problem)
{
    // Asked before the XML parser runs, so that the user hears which form to give instead of a
    // syntax error.
    if (LooksLikeClrMamePro(text)) {
        if (problem)
            *problem = "a ClrMamePro text list; give its XML (logiqx) form instead";
        return false;
    }
    if (!KnownDumpListsSupported()) {
        if (problem)
            *problem = "this build of zrcart reads no lists of known dumps";
        return false;
    }
    // Parsed into a vector of its own: a list that fails halfway leaves entries_, index_ and
    // sizes_ untouched.
    std::vector<KnownDump> read;
    if (std::string why = ParseLogiqxXml(text, source, read); !why.empty()) {
        if (problem)
            *problem = std::move(why);
        return false;
    }
    entries_.reserve(entries_.size() + read.size());
    index_.reserve(entries_.size() + read.size());
    for (auto& entry : read) {
        // The position is the vector's size before the push below, so this must come first: with 5
        // entries held, the new one is indexed as 5.
        index_.emplace(Key{entry.size, entry.crc32}, entries_.size());
        sizes_.push_back(entry.size);
        entries_.push_back(std::move(entry));
    }
    // unique drops only neighbouring repeats, hence the sort: 40, 16, 40 becomes 16, 40.
    std::sort(sizes_.begin(), sizes_.end());
    sizes_.erase(std::unique(sizes_.begin(), sizes_.end()), sizes_.end());
    return true;
}

bool KnownDumps::Lists(std::uint64_t size, std::uint32_t crc32) const
{
    return index_.find(Key{size, crc32}) != index_.end();
}

DumpMatch KnownDumps::Find(std::uint64_t size, const FileChecksums& sums) const
{
    DumpMatch best;
    std::uint32_t crc = 0;
    // The whole text must be hex digits; an empty sum or a stray character gives a match of kind
    // None.
    const auto [p, ec] = std::from_chars(sums.crc32.data(), sums.crc32.data() + sums.crc32.size(), crc, 16);
    if (ec != std::errc() || p != sums.crc32.data() + sums.crc32.size())
        return best;
    auto [at, end] = index_.equal_range(Key{size, crc});
    // The multimap keeps the order entries went in: the first loaded first.
    std::vector<std::size_t> found;
    for (; at != end; ++at)
        found.push_back(at->second);
    // Positions grow with loading, so sorting them puts the first loaded entry first.
    std::sort(found.begin(), found.end());
    std::vector<std::string> warnings;
    for (const std::size_t i : found) {
        const KnownDump& entry = entries_[i];
        for (const auto& why : entry.malformed)
            warnings.push_back(entry.name + " (from " + entry.source + "): " + why + "; not compared");
        DumpMatch match = Judge(entry, sums);
        // Strictly greater, so the earlier of two equals stays. Any judged entry ranks at least 1
        // and so replaces the initial None.
        if (Rank(match) > Rank(best))
            best = std::move(match);
    }
    // Set after the loop, since each better match replaces best whole; the warnings cover every
    // entry under the key, not just the winner.
    best.warnings = std::move(warnings);
    return best;
}

}  // namespace zr
