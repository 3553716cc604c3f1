#include "platform/time_of_day.h"

#include <windows.h>

#include "platform/win32/text.h"

namespace zr::platform {

std::tm LocalTime(std::time_t t)
{
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

// The user's time format from the system, in UTF-16: strftime's would come in
// the ANSI code page, which is not UTF-8 for most languages that need more than ASCII.
std::string LongTimeText(std::time_t t)
{
    const std::tm local = LocalTime(t);
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(local.tm_year + 1900);
    time.wMonth = static_cast<WORD>(local.tm_mon + 1);
    time.wDay = static_cast<WORD>(local.tm_mday);
    time.wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time.wHour = static_cast<WORD>(local.tm_hour);
    time.wMinute = static_cast<WORD>(local.tm_min);
    time.wSecond = static_cast<WORD>(local.tm_sec);
    wchar_t text[128];
    const int n = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &time, nullptr, text, 128);
    if (n <= 1)
        return {};
    return win32::Utf8(std::wstring_view(text, static_cast<std::size_t>(n - 1)));
}

}  // namespace zr::platform
