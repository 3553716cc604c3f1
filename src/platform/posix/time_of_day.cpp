#include "platform/time_of_day.h"

namespace zr::platform {

std::tm LocalTime(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// The locale's %X (the front ends take LC_TIME from the environment at start).
std::string LongTimeText(std::time_t t)
{
    const std::tm local = LocalTime(t);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%X", &local);
    return std::string(text, n);
}

}  // namespace zr::platform
