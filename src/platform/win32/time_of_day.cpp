#include "platform/time_of_day.h"

namespace zr::platform {

std::tm LocalTime(std::time_t t)
{
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

}  // namespace zr::platform
