#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/checksum.h"

namespace zr {

// One dump a list of known-good dumps names: a rom of one of its games.
struct KnownDump {
    std::string name;    // the game's name (the rom's where the game has none)
    std::string source;  // the list's file name
    std::string status;  // as the list gives it ("baddump", "verified"); "" when it gives none
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
    std::string sha1;    // lower-case hex; "" when the list gives none
    std::string md5;
    std::string sha256;
};

// What a list says of one dump.
struct DumpMatch {
    enum class Kind {
        None,     // no entry of its size and CRC32
        Good,     // an entry whose every sum agrees
        Differs,  // size and CRC32 agree, a longer sum does not
    };
    Kind kind = Kind::None;
    const KnownDump* entry = nullptr;  // Good, Differs: the entry
    std::string differing;             // Differs: "SHA-1" or "SHA-256"
};

// Reads the text of a logiqx XML list (datafile/game/rom or
// datafile/machine/rom) into entries; "" when read, else the reason with its
// line ("line 12: ..."). Never fetches a DTD or an entity. The entries of a
// list that does not read are not added.
std::string ParseLogiqxXml(std::string_view text, std::string_view source, std::vector<KnownDump>& entries);

// Whether this build reads XML lists at all (a build without an XML library does not).
bool KnownDumpListsSupported();

// The lists of known-good dumps, indexed by size and CRC32.
class KnownDumps {
public:
    // A list larger than this is refused unread.
    static constexpr std::uint64_t kLargestList = 256ull << 20;

    // Reads one list; false with one line that names the file and says why.
    bool LoadFile(const std::filesystem::path& path, std::string* problem);
    // The same, of text already read; source names it in the entries and the line.
    bool LoadText(std::string_view text, std::string_view source, std::string* problem);

    std::size_t Count() const { return entries_.size(); }
    // Constant time: one bucket of the index. The first entry loaded wins.
    DumpMatch Find(std::uint64_t size, const FileChecksums& sums) const;

private:
    struct Key {
        std::uint64_t size;
        std::uint32_t crc32;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept
        {
            return std::hash<std::uint64_t>()(k.size * 0x9E3779B97F4A7C15ull ^ k.crc32);
        }
    };
    std::vector<KnownDump> entries_;
    std::unordered_multimap<Key, std::size_t, KeyHash> index_;
};

// Whether text is a ClrMamePro-format list (a "clrmamepro (" header, or
// "game (" blocks) rather than XML.
bool LooksLikeClrMamePro(std::string_view text);

}  // namespace zr
