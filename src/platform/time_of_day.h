#pragma once

#include <ctime>
#include <string>

namespace zr::platform {

// The broken-down local time of t; safe from any thread.
std::tm LocalTime(std::time_t t);

// The local time of day of t in the user's long time format, as UTF-8.
std::string LongTimeText(std::time_t t);

}  // namespace zr::platform
