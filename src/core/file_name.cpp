#include "core/file_name.h"

#include "platform/file_name_rules.h"

namespace zr {

std::string Latin1ToUtf8(std::string_view latin1)
{
    std::string out;
    out.reserve(latin1.size() * 2);
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string TitleWithoutControls(std::string_view title)
{
    std::string shown(title);
    for (char& ch : shown) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            ch = '_';
    }
    return shown;
}

std::string TitleFileName(std::string_view title, std::string_view extension)
{
    // A title of nothing but blanks and dots would make a hidden name (".zr") or none at all.
    if (title.find_first_not_of(". ") == std::string_view::npos)
        title = kUntitledFileStem;
    std::string safe = TitleWithoutControls(title);
    const std::string_view invalid = platform::InvalidFileNameCharacters();
    for (char& ch : safe) {
        if (ch == '/' || ch == '\\' || invalid.find(ch) != invalid.npos)
            ch = '_';
    }
    std::string name = Latin1ToUtf8(safe) + std::string(extension);
    // A name the system keeps for a device gets a "_" after its stem ("CON.zr"
    // is "CON_.zr"); a dot or a space it would drop at the end becomes "_".
    if (platform::FileNameEndDropped(name))
        name.back() = '_';
    if (platform::ReservedFileName(name))
        name.insert(name.find('.') == std::string::npos ? name.size() : name.find('.'), 1, '_');
    return name;
}

}  // namespace zr
