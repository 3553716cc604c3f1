#include "platform/file_name_rules.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zr::platform {

namespace {

bool SameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool DeviceName(std::string_view stem)
{
    static constexpr std::array<std::string_view, 4> kDevices{"CON", "PRN", "AUX", "NUL"};
    if (std::any_of(kDevices.begin(), kDevices.end(), [stem](std::string_view d) { return SameLetters(stem, d); }))
        return true;
    // COM1 to COM9 and LPT1 to LPT9, and with the superscript digits Latin-1 has.
    static constexpr std::array<std::string_view, 12> kNumbers{"1", "2", "3", "4", "5", "6", "7", "8", "9",
                                                               "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    if (stem.size() < 4 || !(SameLetters(stem.substr(0, 3), "COM") || SameLetters(stem.substr(0, 3), "LPT")))
        return false;
    const std::string_view number = stem.substr(3);
    return std::find(kNumbers.begin(), kNumbers.end(), number) != kNumbers.end();
}

}  // namespace

// Win32 refuses these in a name; ':' would name an NTFS stream of the file.
std::string_view InvalidFileNameCharacters()
{
    return "<>:\"|?*";
}

// A device's name is one before any extension ("NUL.zr" is the device NUL), and
// the spaces before the extension do not count.
bool ReservedFileName(std::string_view name)
{
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    return DeviceName(stem) || FileNameEndDropped(name);
}

bool FileNameEndDropped(std::string_view name)
{
    return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

}  // namespace zr::platform
