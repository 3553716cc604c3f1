#pragma once

#include <string>
#include <string_view>

// UTF-8 inside the program, UTF-16 at the Windows API.
namespace zr::platform::win32 {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
// The system's wording of a Win32 error code, without the closing full stop.
std::string ErrorText(unsigned long code);

}  // namespace zr::platform::win32
