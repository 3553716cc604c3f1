#pragma once

#include <optional>
#include <string>
#include <string_view>

// UTF-8 inside the program, UTF-16 at the Windows API.
namespace zr::platform::win32 {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
// Nothing when the text holds half of a surrogate pair, which Utf8 changes into U+FFFD.
std::optional<std::string> StrictUtf8(std::wstring_view wide);
// path as the file calls take it: in the long form where it is too long for
// the usual one (MAX_PATH, less room for a file name in a folder made there).
std::wstring FileCallName(std::string_view utf8);
// The system's wording of a Win32 error code, without the closing full stop.
std::string ErrorText(unsigned long code);

}  // namespace zr::platform::win32
