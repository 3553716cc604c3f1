/*
 * Loads lists of known dumps into one growing vector and looks dumps up in it. LoadFile reads a
 * file into memory and hands it to LoadText, which turns away ClrMamePro text, has the XML parsed
 * and adds the entries. index_ maps size and CRC32 to positions in entries_, so the two must grow
 * in step. Find takes its candidates from that index and lets the longer sums decide among them.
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

// word must be lower-case, since only the text is lowered. The "(" has to follow, with or without
// space, so "Game (" matches and "gameplay (" does not.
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

}  // namespace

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
    // Refused before the buffer is allocated, so an oversized list costs no memory.
    if (*length > kLargestList)
        return say(std::to_string(*length) + " bytes, larger than a list of known dumps may be (" +
                   std::to_string(kLargestList >> 20) + " MiB); not read");
    std::string text(static_cast<std::size_t>(*length), '\0');
    std::size_t got = 0;
    // One Read may bring less than asked, so it repeats until the buffer is full. If the file ends
    // early, the resize below cuts off the unfilled zeros.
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
    // Parsed into a vector of its own, so a list that fails halfway leaves entries_ and index_ as
    // they were.
    std::vector<KnownDump> read;
    if (std::string why = ParseLogiqxXml(text, source, read); !why.empty()) {
        if (problem)
            *problem = std::move(why);
        return false;
    }
    entries_.reserve(entries_.size() + read.size());
    index_.reserve(entries_.size() + read.size());
    for (auto& entry : read) {
        // The size before push_back is the position this entry is about to take, and the key must
        // be read before the entry is moved from.
        index_.emplace(Key{entry.size, entry.crc32}, entries_.size());
        entries_.push_back(std::move(entry));
    }
    return true;
}

DumpMatch KnownDumps::Find(std::uint64_t size, const FileChecksums& sums) const
{
    DumpMatch match;
    std::uint32_t crc = 0;
    const auto [p, ec] = std::from_chars(sums.crc32.data(), sums.crc32.data() + sums.crc32.size(), crc, 16);
    if (ec != std::errc() || p != sums.crc32.data() + sums.crc32.size())
        return match;
    auto [at, end] = index_.equal_range(Key{size, crc});
    // The multimap keeps the order entries went in: the first loaded first.
    std::vector<std::size_t> found;
    for (; at != end; ++at)
        found.push_back(at->second);
    // Positions rise in load order, so sorting puts the earliest entry first whatever order the
    // index yields.
    std::sort(found.begin(), found.end());
    for (const std::size_t i : found) {
        const KnownDump& entry = entries_[i];
        // A sum the list leaves out counts as agreeing: an entry with only size and CRC32 is Good.
        const bool sha1Agrees = entry.sha1.empty() || entry.sha1 == sums.sha1;
        const bool sha256Agrees = entry.sha256.empty() || sums.sha256.empty() || entry.sha256 == sums.sha256;
        // The pointer leads into entries_, so it holds only until a later load makes the vector
        // reallocate.
        if (sha1Agrees && sha256Agrees)
            return {DumpMatch::Kind::Good, &entry, {}};
        // Only the first mismatch is kept, and the loop goes on because a later entry may still
        // agree in full.
        if (match.kind == DumpMatch::Kind::None)
            match = {DumpMatch::Kind::Differs, &entry, sha1Agrees ? "SHA-256" : "SHA-1"};
    }
    return match;
}

}  // namespace zr
