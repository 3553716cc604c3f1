#pragma once

#include <ctime>

namespace zr::platform {

// The broken-down local time of t; safe from any thread.
std::tm LocalTime(std::time_t t);

}  // namespace zr::platform
