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
    std::string sha1;    // lower-case hex; "" when the list gives none or one not well formed
    std::string md5;
    std::string sha256;
    // The sums the list gives that are not of their length in hex digits
    // ("its SHA-1 \" 0123...\" is not 40 hex digits"): never compared.
    std::vector<std::string> malformed;
};

// What a list says of one dump: the entry of its size and CRC32 that agrees
// best, and which sums were compared. Only a longer sum (MD5, SHA-1,
// SHA-256) that agrees makes a dump known good: a CRC32 is easily forged.
struct DumpMatch {
    enum class Kind {
        None,     // no entry of its size and CRC32
        Good,     // a longer sum agrees, none disagrees
        CrcOnly,  // size and CRC32 agree; the entry gives no longer sum to compare
        BadDump,  // the sums agree with an entry the list calls "baddump" or "nodump"
        Differs,  // size and CRC32 agree, a longer sum does not
    };
    Kind kind = Kind::None;
    const KnownDump* entry = nullptr;   // all but None: the entry
    std::vector<std::string> checked;   // the sums compared: "CRC32", then "SHA-1", "SHA-256", "MD5" as given
    std::vector<std::string> agreed;    // those of them that agree
    std::string differing;              // Differs: the first that does not, "SHA-1", "SHA-256" or "MD5"
    // Entries of this size and CRC32 with a sum not well formed: "NAME (from LIST): its SHA-1 ...".
    std::vector<std::string> warnings;
    // Whether a longer sum agrees (Good, and a BadDump found by one).
    bool ByLongerSum() const { return agreed.size() > 1; }
};

// How much a match says, for choosing between two: 0 nothing, 1 a longer sum
// disagrees, 2 only the CRC32 agrees, 3 a longer sum agrees.
int Rank(const DumpMatch& match);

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
    // Constant time: one bucket of the index. Of the entries of this size
    // and CRC32, the one a longer sum agrees with wins, then one that only
    // gives a CRC32, then one that disagrees; the first loaded among equals.
    DumpMatch Find(std::uint64_t size, const FileChecksums& sums) const;
    // Whether an entry has this size and CRC32; cheaper than Find.
    bool Lists(std::uint64_t size, std::uint32_t crc32) const;
    // Every size an entry gives, once each, smallest first.
    const std::vector<std::uint64_t>& Sizes() const { return sizes_; }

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
    std::vector<std::uint64_t> sizes_;
};

// Whether text is a ClrMamePro-format list (a "clrmamepro (" header, or
// "game (" blocks) rather than XML.
bool LooksLikeClrMamePro(std::string_view text);

}  // namespace zr
