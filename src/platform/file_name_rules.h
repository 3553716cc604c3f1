#pragma once

#include <string_view>

namespace zr::platform {

// What this system refuses in one file name, besides '/', '\', NUL and the
// control characters, which no name here ever holds.

// The printable ASCII characters a file name may not hold.
std::string_view InvalidFileNameCharacters();

// Whether this system would take the name (UTF-8) for something else than a
// file of that name: a device's name, or one whose end it drops.
bool ReservedFileName(std::string_view name);

// Whether the name ends in what the system would drop (a dot or a space).
bool FileNameEndDropped(std::string_view name);

}  // namespace zr::platform
