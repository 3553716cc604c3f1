// Lists of known dumps read with pugixml. pugixml has no network and no
// external entities: a DOCTYPE line that names a DTD by URL is skipped, never
// fetched, and only the predefined entities and character references expand.
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "dat/known_dumps.h"

namespace zr {

namespace {

std::size_t LineAt(std::string_view text, std::ptrdiff_t offset)
{
    const auto end = text.begin() + std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(text.size()));
    return 1 + static_cast<std::size_t>(std::count(text.begin(), end, '\n'));
}

bool Hex(std::string_view text, std::size_t digits)
{
    return text.size() == digits &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A sum the list gives, lower-case; "" when it gives none, or one not of
// digits hex digits (then said in malformed: such a sum is never compared).
std::string SumOf(const pugi::xml_node& rom, const char* attribute, const char* name, std::size_t digits,
                  std::vector<std::string>& malformed)
{
    const std::string_view value = rom.attribute(attribute).as_string();
    if (value.empty())
        return {};
    if (Hex(value, digits))
        return Lower(value);
    constexpr std::size_t kShown = 72;
    const std::string shown = value.size() > kShown ? std::string(value.substr(0, kShown)) + "..." : std::string(value);
    malformed.push_back(std::string("its ") + name + " \"" + shown + "\" is not " + std::to_string(digits) +
                        " hex digits");
    return {};
}

}  // namespace

bool KnownDumpListsSupported()
{
    return true;
}

std::string ParseLogiqxXml(std::string_view text, std::string_view source, std::vector<KnownDump>& entries)
{
    pugi::xml_document document;
    // The default: no DOCTYPE node kept, no processing instructions, no comments.
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed)
        return "line " + std::to_string(LineAt(text, parsed.offset)) + " (byte " + std::to_string(parsed.offset) +
               "): " + parsed.description();
    const pugi::xml_node root = document.document_element();
    if (std::strcmp(root.name(), "datafile") != 0)
        return std::string("not a logiqx list: its root element is <") + root.name() + ">, not <datafile>";
    for (const pugi::xml_node game : root.children()) {
        if (std::strcmp(game.name(), "game") != 0 && std::strcmp(game.name(), "machine") != 0)
            continue;
        const std::string_view gameName = game.attribute("name").as_string();
        for (const pugi::xml_node rom : game.children("rom")) {
            KnownDump entry;
            const std::string_view sizeText = rom.attribute("size").as_string();
            const auto [end, ec] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), entry.size);
            const std::string_view crc = rom.attribute("crc").as_string();
            // A rom without a size or a CRC32 cannot be found by them: not indexed.
            if (sizeText.empty() || ec != std::errc() || end != sizeText.data() + sizeText.size() || !Hex(crc, 8))
                continue;
            std::from_chars(crc.data(), crc.data() + crc.size(), entry.crc32, 16);
            entry.name = gameName.empty() ? rom.attribute("name").as_string() : std::string(gameName);
            entry.source = source;
            entry.status = rom.attribute("status").as_string();
            entry.sha1 = SumOf(rom, "sha1", "SHA-1", 40, entry.malformed);
            entry.md5 = SumOf(rom, "md5", "MD5", 32, entry.malformed);
            entry.sha256 = SumOf(rom, "sha256", "SHA-256", 64, entry.malformed);
            entries.push_back(std::move(entry));
        }
    }
    return {};
}

}  // namespace zr
